/*
 * Plays back a scripted desktop. Owner and launch date queries share a private lookup by process
 * id that is not logged, so owningApplications leaves one entry however many windows it looks up.
 */
#include "window-control/fakes/fake_window_source.h"

namespace kilvra::windowcontrol {

Result<std::vector<PlatformWindow>> FakeWindowSource::shareableWindows() {
  record("shareableWindows");
  // The hook runs before the copy, so windows it adds or removes already show in this answer.
  if (beforeShareableWindows) beforeShareableWindows();
  return windows;
}

std::optional<RunningApplication> FakeWindowSource::application(std::int32_t pid) const {
  for (const auto& application : applications) {
    if (application.pid == pid) return application;
  }
  return std::nullopt;
}

std::vector<std::optional<RunningApplication>> FakeWindowSource::owningApplications(
    const std::vector<PlatformWindow>& listed) {
  record("owningApplications");
  std::vector<std::optional<RunningApplication>> owners;
  for (const auto& window : listed) {
    // A window without an owner, or whose owner is not listed, still adds an empty entry, so
    // answer i belongs to window i.
    owners.push_back(window.owner ? application(window.owner->pid) : std::nullopt);
  }
  return owners;
}

std::optional<double> FakeWindowSource::launchDate(std::int32_t pid) {
  record("launchDate");
  auto found = application(pid);
  if (!found) return std::nullopt;
  return found->launchDate;
}

std::vector<RunningApplication> FakeWindowSource::runningApplications() {
  record("runningApplications");
  return applications;
}

std::optional<std::vector<AccessibleWindow>> FakeWindowSource::accessibleWindows(std::int32_t pid) {
  record("accessibleWindows");
  auto found = accessible.find(pid);
  // An absent id means an empty list; an entry that holds nothing is passed on as nothing.
  if (found == accessible.end()) return std::vector<AccessibleWindow>{};
  return found->second;
}

}  // namespace kilvra::windowcontrol
