#include "window-control/catalogue.h"

#include "window-control/permissions.h"

namespace kilvra::wc {

Result<std::vector<PlatformWindow>> windows(WindowControl& state) {
  if (!state.desktop.screenCaptureGranted()) return problem("Enable Screen Recording for Kilvra in System Settings.");
  if (!unlocked(state.desktop)) {
    state.selected.reset();
    return problem("Window control is paused while this Mac is locked.");
  }
  auto listed = state.desktop.shareableWindows();
  if (!listed) return listed.failure();
  const std::int32_t self = state.desktop.ownProcessId();
  std::vector<PlatformWindow> kept;
  for (auto& window : listed.value()) {
    if (window.layer != 0) continue;
    if (window.owner && window.owner->pid == self) continue;
    if (!(window.frame.width > 40 && window.frame.height > 40)) continue;
    kept.push_back(std::move(window));
  }
  return kept;
}

// TODO(issue 3): the window entries; the consent and lock checks of `windows` already apply.
Result<Json> listWindows(WindowControl& state) {
  auto catalogue = windows(state);
  if (!catalogue) return catalogue.failure();
  return problem("The window list is not available yet.");
}
Json listApplications(WindowControl&) { return Json{{"applications", Json::array()}}; }

}  // namespace kilvra::wc
