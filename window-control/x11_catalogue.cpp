#include "window-control/x11_catalogue.h"

namespace kilvra::wc {

// TODO(issue 3): the window manager's stacking list, front-most first.
Result<std::vector<PlatformWindow>> X11Catalogue::shareableWindows() {
  return Failure{"X11", 1, "The window list is not available yet."};
}

// TODO(issue 3): /proc and the desktop entries.
std::optional<RunningApplication> X11Catalogue::runningApplication(std::int32_t) { return std::nullopt; }

std::vector<RunningApplication> X11Catalogue::runningApplications() { return {}; }

}  // namespace kilvra::wc
