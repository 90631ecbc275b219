#include "window-control/logic/catalogue.h"

#include <string_view>

#include "window-control/logic/messages.h"
#include "window-control/logic/permissions.h"

namespace kilvra::windowcontrol {

Result<std::vector<PlatformWindow>> windows(WindowControl& state) {
  const ScreenAccess access = state.session.screenAccess();
  if (!access.captureGranted) return problem(messages::screenRecordingNeeded);
  if (!unlocked(access.locked)) {
    state.selected.reset();
    return problem(messages::sessionLocked);
  }
  auto listed = state.windowSource.shareableWindows();
  if (!listed) return listed.failure();
  const std::int32_t self = state.session.ownProcessId();
  std::vector<PlatformWindow> kept;
  for (auto& window : listed.value()) {
    if (!window.ordinary) continue;
    if (window.owner && window.owner->pid == self) continue;
    if (!(window.frame.width > 40 && window.frame.height > 40)) continue;
    kept.push_back(std::move(window));
  }
  return kept;
}

namespace {

// The last path component of a bundle location, or "" when there is none.
std::string bundleNameOf(const std::optional<std::string>& location) {
  if (!location) return "";
  std::string_view path = *location;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

Result<Json> listWindows(WindowControl& state) {
  auto catalogue = windows(state);
  if (!catalogue) return catalogue.failure();
  Json entries = Json::array();
  const auto owners = state.windowSource.owningApplications(catalogue.value());
  for (std::size_t i = 0; i < catalogue.value().size(); ++i) {
    const PlatformWindow& window = catalogue.value()[i];
    if (!window.owner || i >= owners.size()) continue;
    const auto& application = owners[i];
    if (!application || application->pid != window.owner->pid || !application->launchDate) continue;
    entries.push_back(Json{
        {"windowId", window.windowId},
        {"pid", window.owner->pid},
        {"launched", *application->launchDate},
        {"application", window.owner->applicationName},
        {"bundleName", bundleNameOf(application->bundlePath)},
        {"title", window.title.value_or("")},
        {"width", window.frame.width},
        {"height", window.frame.height},
    });
  }
  return Json{{"windows", std::move(entries)}};
}

Json listApplications(WindowSource& windowSource) {
  Json entries = Json::array();
  for (const auto& application : windowSource.runningApplications()) {
    if (!application.regular || !application.launchDate) continue;
    entries.push_back(Json{
        {"pid", application.pid},
        {"launched", *application.launchDate},
        {"application", application.localizedName.value_or("")},
        {"bundleName", bundleNameOf(application.bundlePath)},
    });
  }
  return Json{{"applications", std::move(entries)}};
}

}  // namespace kilvra::windowcontrol
