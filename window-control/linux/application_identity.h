#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window-control/linux/desktop_entries.h"
#include "window-control/linux/process_info.h"
#include "window-control/services/window_source.h"

namespace kilvra::windowcontrol {

// What /proc says about one process, read once for a window list: enough to
// tell its run (the launch date) and to find its desktop entry.
struct ProcessFacts {
  std::int32_t pid = 0;
  std::optional<ProcessStat> stat;  // nothing once the process has ended
  std::optional<std::string> executable;
};

ProcessFacts readProcessFacts(std::int32_t pid);

// The running application of a process, named the way every Linux backend
// names it: the launch date from /proc; the location and name of the
// desktop entry that matches the class its windows carry (or its
// executable); without one, the executable's path and the class (or the
// executable's name). `regular` is the backend's own finding: whether the
// process has an ordinary window that belongs in a task bar.
RunningApplication identifyApplication(const ProcessFacts& process, std::string_view windowClass, bool regular,
                                       const std::vector<DesktopEntry>& entries);

}  // namespace kilvra::windowcontrol
