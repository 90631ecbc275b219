#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "window-control/services/failure.h"

namespace kilvra::windowcontrol {

// Positions and sizes are in the desktop's own units for window geometry
// (on X11 root-window pixels, on a scaled Wayland output logical pixels),
// the same units in every answer of one backend. The logic compares them
// with each other and reports sizes to the host, and never sends one back
// to the desktop: input points travel as WindowPoint.
struct Point {
  double x = 0;
  double y = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The application that owns a window, as the window source reports it.
struct WindowOwner {
  std::int32_t pid = 0;
  std::string applicationName;
};

// One on-screen window of the window source.
struct PlatformWindow {
  std::uint32_t windowId = 0;  // stable for the window's life, never reused while it is selected
  // An ordinary application window (a normal window or a dialog), not a
  // dock, panel, desktop, menu, tooltip, notification or splash screen.
  bool ordinary = true;
  std::optional<WindowOwner> owner;
  Rect frame;
  std::optional<std::string> title;
};

struct RunningApplication {
  std::int32_t pid = 0;
  // Shown among the user's applications: it has an ordinary window that
  // belongs in a task bar.
  bool regular = true;
  std::optional<double> launchDate;    // seconds since 1970, identical on every lookup of the same run
  std::optional<std::string> bundlePath;  // its last path component is the "bundleName"
  std::optional<std::string> localizedName;
};

// A window as the input side of the desktop sees it. An attribute that
// cannot be read is absent.
struct AccessibleWindow {
  std::uint64_t element = 0;  // equal elements name the same window
  std::optional<Point> position;
  std::optional<Point> size;  // width in x, height in y
  std::optional<std::string> title;
};

// The desktop's windows and the applications that own them, read fresh on
// every call: nothing is reused from one call to the next except where a
// call says so. Abstract so that the catalogue and selection rules run
// against FakeWindowSource in unit tests; each desktop backend has its own
// (X11Catalogue on X11). Every call is made on the main thread.
class WindowSource {
 public:
  virtual ~WindowSource() = default;

  // The windows on screen, front-most first; a failure carries the desktop's reason.
  virtual Result<std::vector<PlatformWindow>> shareableWindows() = 0;
  // The applications that own `windows`, one answer for each window in the
  // same order (nothing where the owner is unknown or has ended). Called
  // right after shareableWindows with its answer, so a backend may answer
  // from what it read for that list; it must not keep it past this call.
  virtual std::vector<std::optional<RunningApplication>> owningApplications(
      const std::vector<PlatformWindow>& windows) = 0;
  // The launch time of the live process `pid` (seconds since 1970, the
  // identical value for every lookup of the same run); nothing once it has
  // ended. This is what proves that a pid still names the same run.
  virtual std::optional<double> launchDate(std::int32_t pid) = 0;
  // The processes that own windows, in the desktop's order.
  virtual std::vector<RunningApplication> runningApplications() = 0;
  // The windows of `pid` that input can be aimed at; nothing when the
  // application's window list cannot be read.
  virtual std::optional<std::vector<AccessibleWindow>> accessibleWindows(std::int32_t pid) = 0;
};

}  // namespace kilvra::windowcontrol
