/*
 * Reads facts about a process from /proc: its state, parent, launch time and executable path.
 * Parsing is kept apart from reading, so the parse functions work on plain text, while the
 * functions taking a pid build the path, read it and pass the text on. A launch date joins two
 * sources, the start ticks of the process and the system's boot time. Failures at any stage come
 * back as an empty optional.
 */
#include "window-control/linux/process_info.h"

#include <charconv>
#include <climits>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace kilvra::windowcontrol {

namespace {

// Takes the next space-separated field off the front of `rest`: " S 1 7" gives "S" and leaves " 1
// 7". An empty result means that no field is left.
std::string_view nextField(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  auto end = rest.find(' ');
  std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  return field;
}

// Boot time never changes while the system runs; reading it once keeps every
// launch time of one process identical across calls.
std::optional<std::int64_t> bootTime() {
  static const std::optional<std::int64_t> value = [] () -> std::optional<std::int64_t> {
    // /proc/stat has lines for each processor and a long interrupt line ahead of btime, so it gets
    // a larger limit than the default.
    auto text = readSmallFile("/proc/stat", 1 << 20);
    if (!text) return std::nullopt;
    return parseBootTime(*text);
  }();
  return value;
}

}  // namespace

std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit, int folder) {
  int fd = ::openat(folder, path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    // Files in /proc commonly report a size of 0, so the end is found by reading until nothing
    // more comes.
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // Going over the limit is not a failure: the caller gets what was read so far, which can be up
    // to one buffer longer than `limit`.
    if (text.size() > limit) break;
  }
  ::close(fd);
  return text;
}

std::optional<ProcessStat> parseProcessStat(std::string_view text) {
  // The command may contain anything, ")" included, so it ends at the last ")".
  auto open = text.find('(');
  // With "42 (a) b) S 1 ..." the last ")" gives the command "a) b", and the fields then start at
  // S. Stopping at the first one would shift every field after it.
  auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  ProcessStat stat;
  stat.command = std::string(text.substr(open + 1, close - open - 1));
  std::string_view rest = text.substr(close + 1);
  // Fields after the command, counted from 3 (state) as proc(5) numbers them; starttime is 22.
  for (int field = 3; field <= 22; ++field) {
    std::string_view value = nextField(rest);
    if (value.empty()) return std::nullopt;
    if (field == 3) {
      if (value.size() != 1) return std::nullopt;
      stat.state = value.front();
    } else if (field == 4) {
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), stat.parentPid);
      // from_chars stops at the first character that does not fit and still reports success, so
      // the end is compared as well; "12x" is refused instead of being read as 12.
      if (error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    } else if (field == 22) {
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), stat.startTicks);
      if (error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    }
  }
  return stat;
}

std::optional<std::int64_t> parseBootTime(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (line.substr(0, 6) == "btime ") {
      std::string_view value = line.substr(6);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.remove_suffix(1);
      std::int64_t seconds = 0;
      auto [last, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (error != std::errc{} || last != value.data() + value.size() || value.empty()) return std::nullopt;
      return seconds;
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return std::nullopt;
}

// Boot time 1,700,000,000 with 250 ticks at 100 per second gives 1,700,000,002.5. ticksPerSecond
// must not be zero; processLaunchDate checks that before calling.
double launchDateOf(std::int64_t bootTime, std::uint64_t startTicks, long ticksPerSecond) {
  return static_cast<double>(bootTime) + static_cast<double>(startTicks) / static_cast<double>(ticksPerSecond);
}

std::optional<ProcessStat> readProcessStat(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  auto text = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  auto stat = parseProcessStat(*text);
  // A zombie keeps its stat file until its parent collects it, so being able to read the file does
  // not show that the process still runs.
  if (!stat || stat->state == 'Z' || stat->state == 'X') return std::nullopt;
  return stat;
}

std::optional<double> processLaunchDate(std::int32_t pid) {
  auto stat = readProcessStat(pid);
  if (!stat) return std::nullopt;
  return processLaunchDate(*stat);
}

std::optional<double> processLaunchDate(const ProcessStat& stat) {
  auto boot = bootTime();
  static const long ticks = ::sysconf(_SC_CLK_TCK);
  // sysconf returns -1 on failure, so this check covers that as well as a division by zero.
  if (!boot || ticks <= 0) return std::nullopt;
  return launchDateOf(*boot, stat.startTicks, ticks);
}

std::optional<std::string> executablePath(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char target[PATH_MAX];
  ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  // readlink adds no terminating zero and cuts a long target without an error, so a result that
  // fills the buffer is refused as possibly incomplete.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
  std::string path(target, static_cast<std::size_t>(length));
  // A binary replaced since the process started is still the one it runs.
  constexpr std::string_view deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.resize(path.size() - deleted.size());
  }
  return path;
}

}  // namespace kilvra::windowcontrol
