#pragma once

#include "window-control/desktop.h"
#include "window-control/x11_connection.h"

namespace kilvra::wc {

// On-screen windows and running applications of the X11 desktop.
class X11Catalogue {
 public:
  explicit X11Catalogue(X11Connection& connection) : connection_(connection) {}

  Result<std::vector<PlatformWindow>> shareableWindows();
  std::optional<RunningApplication> runningApplication(std::int32_t pid);
  std::vector<RunningApplication> runningApplications();

 private:
  X11Connection& connection_;
};

}  // namespace kilvra::wc
