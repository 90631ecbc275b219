#include "window-control/kde/catalogue.h"

#include <algorithm>
#include <unistd.h>

#include "common/utf8.h"
#include "window-control/linux/application_identity.h"
#include "window-control/linux/process_info.h"

namespace kilvra::windowcontrol {

namespace {

constexpr char listUnavailable[] = "KWin did not answer with its window list.";

bool ordinary(const KWinWindow& window) { return (window.normal || window.dialog) && !window.special; }

std::string lastComponent(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Result<std::vector<PlatformWindow>> KdeCatalogue::shareableWindows() {
  last_.reset();
  // Always right after the session's screenAccess, which asked for it.
  auto list = desktop_.windows(true);
  if (!list) return Failure{"KWin", 1, listUnavailable};
  std::vector<PlatformWindow> windows;
  for (const KWinWindow& window : list->windows) {
    if (!onScreen(window)) continue;
    PlatformWindow entry;
    entry.windowId = window.number;
    entry.ordinary = ordinary(window);
    if (window.pid > 0) entry.owner = WindowOwner{window.pid, window.resourceClass};
    entry.frame = window.frame;
    entry.title = window.title;
    windows.push_back(std::move(entry));
  }
  last_ = std::move(list);
  return windows;
}

RunningApplication KdeCatalogue::application(const KWinWindowList& list, std::int32_t pid,
                                             const std::vector<DesktopEntry>& entries) {
  bool regular = false;
  std::string windowClass;
  std::string desktopFile;
  for (const KWinWindow& window : list.windows) {
    if (window.pid != pid) continue;
    if (windowClass.empty()) windowClass = window.resourceClass;
    if (desktopFile.empty()) desktopFile = window.desktopFile;
    if (ordinary(window) && !window.skipTaskbar) regular = true;
  }
  RunningApplication app = identifyApplication(desktop_.processFacts(pid), windowClass, regular, entries);
  // A Wayland client names its own desktop entry, which KWin passes on; it
  // is a better guide than the class.
  if (!desktopFile.empty()) {
    for (const DesktopEntry& entry : entries) {
      const std::string file = lastComponent(entry.path);
      if (file == desktopFile + ".desktop") {
        app.bundlePath = utf8::replaceInvalid(entry.path, utf8::Replacement::eachByte);
        app.localizedName = utf8::replaceInvalid(entry.name, utf8::Replacement::eachByte);
        break;
      }
    }
  }
  return app;
}

std::vector<std::optional<RunningApplication>> KdeCatalogue::owningApplications(
    const std::vector<PlatformWindow>& windows) {
  std::vector<std::optional<RunningApplication>> owners;
  std::optional<KWinWindowList> list = std::move(last_);
  last_.reset();
  if (!list) list = desktop_.windows();
  const auto& entries = desktop_.desktopEntries.entries();
  for (const PlatformWindow& window : windows) {
    if (!list || !window.owner) {
      owners.emplace_back();
      continue;
    }
    RunningApplication app = application(*list, window.owner->pid, entries);
    if (!app.launchDate) {
      owners.emplace_back();
    } else {
      owners.emplace_back(std::move(app));
    }
  }
  desktop_.forgetProcessesAhead();
  return owners;
}

std::optional<double> KdeCatalogue::launchDate(std::int32_t pid) { return processLaunchDate(pid); }

std::vector<RunningApplication> KdeCatalogue::runningApplications() {
  std::vector<RunningApplication> applications;
  auto list = desktop_.windows();
  if (!list) return applications;
  std::vector<std::int32_t> seen;
  const auto& entries = desktop_.desktopEntries.entries();
  for (const KWinWindow& window : list->windows) {
    if (window.pid <= 0 || window.pid == static_cast<std::int32_t>(::getpid())) continue;
    if (std::find(seen.begin(), seen.end(), window.pid) != seen.end()) continue;
    seen.push_back(window.pid);
    RunningApplication app = application(*list, window.pid, entries);
    if (app.launchDate) applications.push_back(std::move(app));
  }
  return applications;
}

std::optional<std::vector<AccessibleWindow>> KdeCatalogue::accessibleWindows(std::int32_t pid) {
  auto list = desktop_.windows();
  if (!list) return std::nullopt;
  std::vector<AccessibleWindow> windows;
  for (const KWinWindow& window : list->windows) {
    if (window.pid != pid || !onScreen(window)) continue;
    AccessibleWindow entry;
    entry.element = window.number;
    entry.position = Point{window.frame.x, window.frame.y};
    entry.size = Point{window.frame.width, window.frame.height};
    entry.title = window.title;
    windows.push_back(std::move(entry));
  }
  return windows;
}

}  // namespace kilvra::windowcontrol
