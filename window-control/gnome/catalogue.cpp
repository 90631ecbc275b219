/*
 * Translates the shell's window list into platform windows, accessible windows and applications.
 * Every successful listing also updates `kinds_`, so kindOf knows a window only once a listing has
 * held it. shareableWindows leaves its rows in `justListed_` for the owningApplications call that
 * follows and uses them up, so the two must be called in that order.
 */
#include "window-control/gnome/catalogue.h"

#include <algorithm>
#include <limits>

#include "window-control/linux/process_info.h"

namespace kilvra::windowcontrol {

namespace {

// The id is narrowed to 32 bits in shareableWindows; a larger one is left out, since the cast
// would turn it into another number.
bool onScreen(const ShellWindow& w) {
  return w.onActiveWorkspace && !w.minimized && w.width > 0 && w.height > 0 &&
         w.id <= std::numeric_limits<std::uint32_t>::max();
}

// The desktop file wins over the executable's path, and the application name over the window
// class. When neither source has a value, the field keeps its default.
RunningApplication applicationOf(const ShellWindow& w, double launched) {
  RunningApplication app;
  app.pid = w.pid;
  app.regular = w.normal && !w.skipTaskbar;
  app.launchDate = launched;
  if (!w.desktopFile.empty()) {
    app.bundlePath = w.desktopFile;
  } else if (auto executable = executablePath(w.pid)) {
    app.bundlePath = *executable;
  }
  if (!w.applicationName.empty()) {
    app.localizedName = w.applicationName;
  } else if (!w.windowClass.empty()) {
    app.localizedName = w.windowClass;
  }
  return app;
}

}  // namespace

Result<std::vector<ShellWindow>> GnomeCatalogue::windows(bool asked) {
  auto listed = asked ? shell_.askedWindows() : shell_.listWindows();
  if (!listed) return listed;
  for (const ShellWindow& w : listed.value()) kinds_[w.id] = WindowKind{w.x11, w.xWindow};
  // Windows come and go; forget those of windows long gone.
  if (kinds_.size() > 4 * listed->size() + 64) {
    // With 10 windows listed, the table may hold up to 104 entries before it is cut back to those
    // 10, so closed windows can stay known for a while.
    std::map<std::uint64_t, WindowKind> current;
    for (const ShellWindow& w : listed.value()) current[w.id] = kinds_[w.id];
    kinds_ = std::move(current);
  }
  return listed;
}

Result<std::vector<PlatformWindow>> GnomeCatalogue::shareableWindows() {
  auto listed = windows(true);
  if (!listed) return listed.failure();
  // Reached only after a successful listing: a failed one leaves the earlier rows in place.
  justListed_.clear();
  std::vector<PlatformWindow> result;
  for (ShellWindow& w : listed.value()) {
    if (!onScreen(w)) continue;
    PlatformWindow window;
    window.windowId = static_cast<std::uint32_t>(w.id);
    window.ordinary = w.normal;
    if (w.pid > 0) {
      // The window class comes first here, the reverse of applicationOf; the process's command is
      // read only when the shell gave neither name.
      std::string name = !w.windowClass.empty() ? w.windowClass : w.applicationName;
      if (name.empty()) {
        if (auto stat = readProcessStat(w.pid)) name = stat->command;
      }
      window.owner = WindowOwner{w.pid, name};
    }
    window.frame = Rect{double(w.x), double(w.y), double(w.width), double(w.height)};
    if (!w.title.empty()) window.title = w.title;
    result.push_back(std::move(window));
    // Moved last, because the lines above still read `w`.
    justListed_.push_back(std::move(w));
  }
  return result;
}

std::vector<std::optional<RunningApplication>> GnomeCatalogue::owningApplications(
    const std::vector<PlatformWindow>& windows) {
  std::vector<std::optional<RunningApplication>> owners;
  owners.reserve(windows.size());
  for (const PlatformWindow& window : windows) {
    auto listed = std::find_if(justListed_.begin(), justListed_.end(),
                               [&](const ShellWindow& w) { return w.id == window.windowId; });
    // Stays empty when the window is not among the kept rows, has no process id or its launch date
    // cannot be read. An empty entry is then added, which keeps the answers in step with
    // `windows`.
    std::optional<double> launched;
    if (listed != justListed_.end() && listed->pid > 0) launched = processLaunchDate(listed->pid);
    if (launched) {
      owners.emplace_back(applicationOf(*listed, *launched));
    } else {
      owners.emplace_back();
    }
  }
  // The rows serve one call: a second one without a new shareableWindows gives empty entries.
  justListed_.clear();
  return owners;
}

std::optional<double> GnomeCatalogue::launchDate(std::int32_t pid) { return processLaunchDate(pid); }

std::vector<RunningApplication> GnomeCatalogue::runningApplications() {
  std::vector<RunningApplication> applications;
  auto listed = windows();
  if (!listed) return applications;
  for (const ShellWindow& w : listed.value()) {
    if (w.pid <= 0) continue;
    auto known = std::find_if(applications.begin(), applications.end(),
                              [&](const RunningApplication& app) { return app.pid == w.pid; });
    if (known != applications.end()) {
      // A process with several windows gives one application, regular as soon as one of its
      // windows is. Its name and path stay those of the first window that was added.
      known->regular = known->regular || (w.normal && !w.skipTaskbar);
      continue;
    }
    if (auto launched = processLaunchDate(w.pid)) applications.push_back(applicationOf(w, *launched));
  }
  return applications;
}

std::optional<std::vector<AccessibleWindow>> GnomeCatalogue::accessibleWindows(std::int32_t pid) {
  auto listed = windows();
  // Nothing means that the listing failed; a process without windows gets an empty list instead.
  if (!listed) return std::nullopt;
  std::vector<AccessibleWindow> result;
  for (const ShellWindow& w : listed.value()) {
    // Unlike in shareableWindows, minimized windows and those on other workspaces stay in.
    if (w.pid != pid || w.width <= 0 || w.height <= 0) continue;
    AccessibleWindow window;
    window.element = w.id;
    window.position = Point{double(w.x), double(w.y)};
    window.size = Point{double(w.width), double(w.height)};
    window.title = w.title;
    result.push_back(window);
  }
  return result;
}

std::optional<WindowKind> GnomeCatalogue::kindOf(std::uint64_t window) const {
  auto found = kinds_.find(window);
  if (found == kinds_.end()) return std::nullopt;
  return found->second;
}

}  // namespace kilvra::windowcontrol
