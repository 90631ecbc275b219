#pragma once

// The desktop a conformance case runs on, whatever the backend: the cases
// in cases.h are written once against this, and each backend's test file
// gives its own harness (its environment, its target windows) and the list
// of cases it cannot meet.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kilvra::testing {

using Json = nlohmann::json;

// What a target window is for.
enum class TargetKind {
  text,     // a terminal whose program keeps every byte it receives (raw mode, no echo)
  x11Text,  // the same as an X11 client: on a Wayland desktop, a terminal on XWayland
  pointer,  // a terminal whose program keeps the pointer reports it receives
  colour,   // a window showing one colour
};

// One pointer event as the target saw it.
struct PointerReport {
  enum class Kind { press, release, wheelUp, wheelDown };
  Kind kind = Kind::press;
  double x = 0;  // fractions of the window's width and height, as closely as the target can tell
  double y = 0;
};

class DesktopHarness {
 public:
  virtual ~DesktopHarness() = default;

  // One request to window-control as the host writes it; the reply.
  virtual Json ask(Json request) = 0;

  // Opens a target titled `title` and returns once it is on screen and
  // ready to record. `colour` (0xRRGGBB) is a colour target's colour.
  virtual void open(const std::string& title, TargetKind kind, std::uint32_t colour = 0) = 0;
  virtual void close(const std::string& title) = 0;
  // Puts a window of `colour` over the whole of `title`.
  virtual void cover(const std::string& title, std::uint32_t colour) = 0;
  // The bytes a text target has received, once at least `length` arrived
  // (or what arrived by the deadline).
  virtual std::string received(const std::string& title, std::size_t length) = 0;
  // The pointer reports of a pointer target, once at least `count` arrived
  // (or those that arrived by the deadline).
  virtual std::vector<PointerReport> pointerReports(const std::string& title, std::size_t count) = 0;
  // Locks or unlocks the session the way this desktop's lock screen would.
  virtual void lock(bool locked) = 0;

  // Makes `layout` the keyboard layout the user types with: "us", or "de",
  // whose third level (AltGr) holds characters such as @ and €. Returns once
  // the desktop's keyboard map has it.
  virtual void useLayout(const std::string& layout) = 0;

  // How far a reported pointer position may lie from the point sent, as a
  // fraction of the window (a terminal reports whole cells).
  virtual double pointerTolerance() const { return 0.1; }
  // The cases this backend cannot meet, by name, each with the error the
  // host gets instead; the case then checks that error and ends.
  virtual std::map<std::string, std::string> unmet() const { return {}; }
};

}  // namespace kilvra::testing
