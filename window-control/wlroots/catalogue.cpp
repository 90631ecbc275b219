/*
 * Answers window and application queries from sway's tree. shareableWindows turns shown views into
 * windows, and owningApplications then resolves their owners, reusing process facts read along
 * with that tree and dropping them at the end, so it belongs right after the list. The other
 * queries read a fresh tree, apart from launchDate, which asks about the process alone.
 */
#include "window-control/wlroots/catalogue.h"

#include <algorithm>

#include "window-control/services/failure.h"
#include "common/utf8.h"
#include "window-control/linux/application_identity.h"
#include "window-control/linux/process_info.h"
#include "window-control/wlroots/messages.h"

namespace kilvra::windowcontrol::wlroots {

const DesktopEntry* entryNamed(const std::vector<DesktopEntry>& entries, const std::string& appId) {
  if (appId.empty()) return nullptr;
  // The leading slash forces a match on the whole file name: for "foo", /a/foo.desktop matches and
  // /a/barfoo.desktop does not. The first match in list order wins.
  const std::string file = "/" + appId + ".desktop";
  for (const DesktopEntry& entry : entries) {
    // The size test comes first because the subtraction would wrap around for a path shorter than
    // the file name.
    if (entry.path.size() >= file.size() && entry.path.compare(entry.path.size() - file.size(), file.size(), file) == 0) {
      return &entry;
    }
  }
  return nullptr;
}

// Narrows the container id to 32 bits without a check, so callers must pass only views whose id
// fits. A view without a pid yields a window without an owner.
PlatformWindow platformWindow(const SwayView& view) {
  PlatformWindow window;
  // Container ids count up from 1 for sway's whole run and are never reused.
  window.windowId = static_cast<std::uint32_t>(view.conId);
  window.ordinary = true;
  if (view.pid) window.owner = WindowOwner{*view.pid, view.application};
  window.frame = Rect{view.frame.x, view.frame.y, view.frame.width, view.frame.height};
  window.title = view.title;
  return window;
}

Result<std::vector<PlatformWindow>> WlrootsCatalogue::shareableWindows() {
  // The lock check that comes before a list asked for the tree already.
  auto tree = desktop_.treeAsked();
  if (!tree) return problem(messages::treeUnreadable);
  std::vector<PlatformWindow> windows;
  for (const SwayView& view : tree->views) {
    // Ids outside this range are left out, since narrowing could make two windows share one id:
    // 4294967297 would become 1.
    if (view.conId > 0 && view.conId <= INT32_MAX) windows.push_back(platformWindow(view));
  }
  return windows;
}

std::optional<RunningApplication> WlrootsCatalogue::application(std::int32_t pid, const std::string& applicationName,
                                                                const std::vector<DesktopEntry>& entries) {
  auto prepared = desktop_.preparedProcess(pid);
  // Facts prepared with the tree are used while they are fresh; otherwise the process is read now.
  // Without its stat the process counts as gone.
  const ProcessFacts process = prepared ? std::move(*prepared) : readProcessFacts(pid);
  if (!process.stat) return std::nullopt;
  RunningApplication application = identifyApplication(process, applicationName, true, entries);
  // An entry named after the app id overrides the path and name identifyApplication settled on,
  // with invalid bytes replaced to keep both valid UTF-8.
  if (const DesktopEntry* named = entryNamed(entries, applicationName)) {
    application.bundlePath = utf8::replaceInvalid(named->path, utf8::Replacement::eachByte);
    application.localizedName = utf8::replaceInvalid(named->name, utf8::Replacement::eachByte);
  }
  return application;
}

std::vector<std::optional<RunningApplication>> WlrootsCatalogue::owningApplications(
    const std::vector<PlatformWindow>& windows) {
  std::vector<std::optional<RunningApplication>> owners;
  owners.reserve(windows.size());
  // The folders are checked for changes once for the whole list.
  const auto& entries = entries_.entries();
  for (const PlatformWindow& window : windows) {
    // Each window gets one slot, empty when it has no owner or the process is gone, so results
    // line up with the windows by index.
    owners.push_back(window.owner ? application(window.owner->pid, window.owner->applicationName, entries)
                                  : std::nullopt);
  }
  // The processes read with the tree serve this list only.
  desktop_.dropPrepared();
  return owners;
}

std::optional<double> WlrootsCatalogue::launchDate(std::int32_t pid) { return processLaunchDate(pid); }

std::vector<RunningApplication> WlrootsCatalogue::runningApplications() {
  std::vector<RunningApplication> applications;
  auto tree = desktop_.tree();
  if (!tree) return applications;
  const auto& entries = entries_.entries();
  // Hidden views are included, so an application with no window showing is still listed.
  std::vector<SwayView> all = tree->views;
  all.insert(all.end(), tree->hidden.begin(), tree->hidden.end());
  for (const SwayView& view : all) {
    if (!view.pid) continue;
    // One entry per process, named after its first view that resolves.
    const bool seen = std::any_of(applications.begin(), applications.end(),
                                  [&](const RunningApplication& known) { return known.pid == *view.pid; });
    if (seen) continue;
    if (auto found = application(*view.pid, view.application, entries)) applications.push_back(*found);
  }
  return applications;
}

std::optional<std::vector<AccessibleWindow>> WlrootsCatalogue::accessibleWindows(std::int32_t pid) {
  auto tree = desktop_.tree();
  if (!tree) return std::nullopt;
  std::vector<AccessibleWindow> windows;
  for (const SwayView& view : tree->views) {
    // A view without a pid never equals the one asked for. An empty result means no shown windows,
    // unlike nothing, which means the tree was unreadable.
    if (view.pid != pid) continue;
    windows.push_back(AccessibleWindow{static_cast<std::uint64_t>(view.conId), Point{view.frame.x, view.frame.y},
                                       Point{view.frame.width, view.frame.height}, view.title});
  }
  return windows;
}

}  // namespace kilvra::windowcontrol::wlroots
