#pragma once

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>

namespace kilvra::windowcontrol {

// What /proc tells about one process: enough to name it and to tell one run
// of a process id from a later run that reuses the id.
struct ProcessStat {
  std::string command;           // the name in parentheses, which may itself hold spaces and ')'
  char state = '?';              // 'Z' and 'X' mean the process has ended
  std::int32_t parentPid = 0;
  std::uint64_t startTicks = 0;  // start time after boot, in clock ticks
};

// Parses the text of /proc/PID/stat; nothing when it is malformed.
std::optional<ProcessStat> parseProcessStat(std::string_view text);

// The "btime" line of /proc/stat: boot time in seconds since 1970.
std::optional<std::int64_t> parseBootTime(std::string_view text);

// Launch time in seconds since 1970. The same inputs always give the
// identical value, which lets the host compare it exactly.
double launchDateOf(std::int64_t bootTime, std::uint64_t startTicks, long ticksPerSecond);

// A small file (of /proc) read whole, bounded so an odd file cannot grow
// memory: reading stops once more than `limit` bytes are in. A relative
// `path` is taken below the open folder `folder`. Nothing when it cannot be
// opened or read.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit = 65536, int folder = AT_FDCWD);

// Live reads of /proc. A process that has ended (or is a zombie) gives nothing.
std::optional<ProcessStat> readProcessStat(std::int32_t pid);
std::optional<double> processLaunchDate(std::int32_t pid);
// The launch time of the process whose stat this is.
std::optional<double> processLaunchDate(const ProcessStat& stat);
std::optional<std::string> executablePath(std::int32_t pid);

}  // namespace kilvra::windowcontrol
