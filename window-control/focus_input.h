#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "window-control/keys.h"
#include "window-control/window_source.h"

namespace kilvra::windowcontrol {

// Input events as the input logic builds them before posting. A keyboard
// event either presses a named key, with modifiers held around it, or
// carries text to type.
struct KeyboardEvent {
  std::optional<NamedKey> key;  // nothing for an event that carries text
  bool keyDown = true;
  Modifiers modifiers;
  std::u32string text;  // Unicode code points the event carries, when any
};

// A press and its release are posted as two events, but the desktop may send
// the whole click when the press is posted, so that no button is ever left
// held; the release then has nothing left to do.
struct PointerEvent {
  bool buttonDown = true;  // left button down, or up
  Point location;
};

struct ScrollEvent {
  std::int32_t delta = 0;  // pixels; positive scrolls up
  Point location;
};

// What became of a posted input event.
enum class Delivery {
  delivered,  // sent on (a key-up whose stroke went out with its key-down counts as sent)
  heldBack,   // not sent: the window no longer has the focus, or its point is covered
  failed,     // the desktop could not produce the stroke; part of it may have gone out
};

// Bringing a window forward and sending it input. The logic decides which
// window gets input and when the focus must be checked again; the desktop
// reports what it observes and, at each post, delivers only if the window
// named still has the focus (for a click or scroll: only if its point still
// shows that window), holding the event back otherwise, so that input never
// lands in a window that took the focus in between. Abstract so that the
// focus rules run against FakeFocusInput in unit tests; on X11 it is
// X11Input. Calls that bring a window forward wait, bounded, for the
// desktop to report the result. Every call is made on the main thread.
class FocusInput {
 public:
  virtual ~FocusInput() = default;

  // Brings the application forward; false when it cannot be.
  virtual bool activate(std::int32_t pid) = 0;
  // Raises the window and gives it the focus; false when it does not get it.
  virtual bool raise(const AccessibleWindow& window) = 0;
  virtual void setFocusedWindow(std::int32_t pid, const AccessibleWindow& window) = 0;
  // The element of the window of `pid` that has the focus; nothing when the
  // focus is elsewhere.
  virtual std::optional<std::uint64_t> focusedWindow(std::int32_t pid) = 0;

  // Event creation may fail (nothing) when the desktop cannot produce input.
  // A key press or release; with no key, an event to carry text.
  virtual std::optional<KeyboardEvent> createKeyboardEvent(std::optional<NamedKey> key, bool keyDown) = 0;
  virtual std::optional<PointerEvent> createPointerEvent(bool buttonDown, Point location) = 0;
  virtual std::optional<ScrollEvent> createScrollEvent(std::int32_t delta) = 0;
  // Delivers to `window` (an accessible element of `pid`) only while it has
  // the focus, or for pointer events, while the point shows it.
  virtual Delivery post(std::int32_t pid, std::uint64_t window, const KeyboardEvent& event) = 0;
  virtual Delivery post(std::int32_t pid, std::uint64_t window, const PointerEvent& event) = 0;
  virtual Delivery post(std::int32_t pid, std::uint64_t window, const ScrollEvent& event) = 0;
};

}  // namespace kilvra::windowcontrol
