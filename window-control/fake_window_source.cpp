/*
 * Plays back a scripted desktop: a query is logged first, then answered with a copy of the public
 * fields.
 */
#include "window-control/fake_window_source.h"

namespace kilvra::windowcontrol {

Result<std::vector<PlatformWindow>> FakeWindowSource::shareableWindows() {
  record("shareableWindows");
  // The hook runs before `windows` is copied, so a change it makes to the list shows in this very
  // answer.
  if (beforeShareableWindows) beforeShareableWindows();
  return windows;
}

std::optional<RunningApplication> FakeWindowSource::runningApplication(std::int32_t pid) {
  record("runningApplication");
  for (const auto& application : applications) {
    if (application.pid == pid) return application;
  }
  return std::nullopt;
}

std::vector<RunningApplication> FakeWindowSource::runningApplications() {
  record("runningApplications");
  return applications;
}

std::optional<std::vector<AccessibleWindow>> FakeWindowSource::accessibleWindows(std::int32_t pid) {
  record("accessibleWindows");
  auto found = accessible.find(pid);
  // A process id without an entry gets a list that is present but empty, not nullopt.
  if (found == accessible.end()) return std::vector<AccessibleWindow>{};
  return found->second;
}

}  // namespace kilvra::windowcontrol
