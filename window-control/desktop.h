#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "window-control/failure.h"

namespace kilvra::wc {

// Everything window-control asks of the desktop, in one narrow interface, so
// that the request logic can be driven through a scripted fake
// (FakeDesktop) and runs on a real X11 desktop through X11Desktop.
// Coordinates are root-window pixels, which play the role of screen points.
// Every call is made on the main thread.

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

struct SystemVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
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

// Values of the console session's description; only booleans are meaningful.
using SessionValue = std::variant<bool, std::int64_t, std::string>;
using SessionDictionary = std::map<std::string, SessionValue>;
inline constexpr const char* screenIsLockedKey = "CGSSessionScreenIsLocked";

// A window as the accessibility side of the desktop sees it. An attribute
// that cannot be read (or is of the wrong kind) is absent.
struct AccessibleWindow {
  std::uint64_t element = 0;  // equal elements name the same window
  std::optional<Point> position;
  std::optional<Point> size;  // width in x, height in y
  std::optional<std::string> title;
};

// Input events as the input logic builds them before posting.
struct KeyboardEvent {
  std::uint16_t virtualKey = 0;
  bool keyDown = true;
  std::uint64_t flags = 0;  // control 0x40000, shift 0x20000, option 0x80000, command 0x100000
  std::u16string text;      // characters the event carries, when any
};

// What became of a posted input event. The desktop may hold a stroke back
// at the last moment, when the window confirmed for it no longer has the
// focus, rather than type into whichever window took it; and a click or
// scroll when another window covers its point.
enum class Delivery {
  delivered,  // sent on (a key-up whose stroke went out with its key-down counts as sent)
  heldBack,   // not sent: the focus moved away from the confirmed window, or its point is covered
  failed,     // the desktop could not produce the stroke; part of it may have gone out
};

// A press and its release are posted as two events, but the desktop may send
// the whole click when the press is posted, so that no button is ever left
// held; the release then has nothing left to do. Before sending, the desktop
// checks that the point still shows the window activated for this request
// and holds the events back (posting nothing) when something else covers it.
struct PointerEvent {
  bool buttonDown = true;  // left button down, or up
  Point location;
};

struct ScrollEvent {
  std::int32_t delta = 0;  // pixels; positive scrolls up
  Point location;
};

// The most bytes of 32-bit pixels one window capture may read: a window
// whose pixels would take more is refused before anything is read.
inline constexpr std::uint64_t windowPixelBudget = std::uint64_t{256} << 20;

// A captured image: 32-bit pixels, blue-green-red-unused byte order, row by row.
struct Image {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<std::uint8_t> pixels;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // System and process.
  virtual SystemVersion systemVersion() = 0;
  virtual std::int32_t ownProcessId() = 0;

  // Consents, prompts and session state.
  virtual bool screenCaptureGranted() = 0;
  virtual void requestScreenCapture() = 0;
  virtual bool accessibilityGranted() = 0;
  virtual void requestAccessibility() = 0;
  virtual std::optional<SessionDictionary> sessionDictionary() = 0;

  // Window source and running applications.
  virtual Result<std::vector<PlatformWindow>> shareableWindows() = 0;  // on screen, front-most first
  virtual std::optional<RunningApplication> runningApplication(std::int32_t pid) = 0;
  virtual std::vector<RunningApplication> runningApplications() = 0;

  // Accessibility. accessibleWindows is nothing when the application's
  // window list cannot be read.
  virtual std::optional<std::vector<AccessibleWindow>> accessibleWindows(std::int32_t pid) = 0;
  virtual bool activate(std::int32_t pid) = 0;
  virtual bool raise(const AccessibleWindow& window) = 0;
  virtual void setFocusedWindow(std::int32_t pid, const AccessibleWindow& window) = 0;
  virtual std::optional<std::uint64_t> focusedWindow(std::int32_t pid) = 0;

  // Input events: creation may fail (nothing); a post says whether it went out.
  virtual std::optional<KeyboardEvent> createKeyboardEvent(std::uint16_t virtualKey, bool keyDown) = 0;
  virtual std::optional<PointerEvent> createPointerEvent(bool buttonDown, Point location) = 0;
  virtual std::optional<ScrollEvent> createScrollEvent(std::int32_t delta) = 0;
  virtual Delivery post(std::int32_t pid, const KeyboardEvent& event) = 0;
  virtual Delivery post(std::int32_t pid, const PointerEvent& event) = 0;
  virtual Delivery post(std::int32_t pid, const ScrollEvent& event) = 0;

  // Capture of one window's own content at the requested size, with the
  // pointer drawn in when it lies over the window; and JPEG encoding.
  virtual Result<Image> captureWindow(const PlatformWindow& window, int width, int height) = 0;
  virtual std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double compressionFactor) = 0;
  // Lets go of what capturing holds on windows other than the selected one
  // (on X11, the redirection that keeps a covered window's pixels); called
  // after every request with the selection as it then stands.
  virtual void releaseCaptures(std::optional<std::uint32_t> selectedWindow) = 0;
};

}  // namespace kilvra::wc
