#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "window-control/failure.h"

namespace kilvra::windowcontrol {

// Coordinates are root-window pixels, which play the role of screen points.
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
  std::uint32_t windowId = 0;
  std::int64_t layer = 0;  // 0 for ordinary application windows
  std::optional<WindowOwner> owner;
  Rect frame;
  std::optional<std::string> title;
};

struct RunningApplication {
  std::int32_t pid = 0;
  int activationPolicy = 0;            // 0 = regular
  std::optional<double> launchDate;    // seconds since 1970, identical on every lookup of the same run
  std::optional<std::string> bundlePath;  // its last path component is the "bundleName"
  std::optional<std::string> localizedName;
};

// A window as the accessibility side of the desktop sees it. An attribute
// that cannot be read (or is of the wrong kind) is absent.
struct AccessibleWindow {
  std::uint64_t element = 0;  // equal elements name the same window
  std::optional<Point> position;
  std::optional<Point> size;  // width in x, height in y
  std::optional<std::string> title;
};

// The desktop's windows and the applications that own them, read fresh on
// every call. Abstract so that the catalogue and selection rules run against
// FakeWindowSource in unit tests; on X11 it is X11Catalogue. Every call is
// made on the main thread.
class WindowSource {
 public:
  virtual ~WindowSource() = default;

  // The windows on screen, front-most first; a failure carries the desktop's reason.
  virtual Result<std::vector<PlatformWindow>> shareableWindows() = 0;
  // The live process `pid`; nothing once it has ended.
  virtual std::optional<RunningApplication> runningApplication(std::int32_t pid) = 0;
  virtual std::vector<RunningApplication> runningApplications() = 0;
  // The windows of `pid` that input can be aimed at; nothing when the
  // application's window list cannot be read.
  virtual std::optional<std::vector<AccessibleWindow>> accessibleWindows(std::int32_t pid) = 0;
};

}  // namespace kilvra::windowcontrol
