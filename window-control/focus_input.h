#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "window-control/window_source.h"

namespace kilvra::wc {

// Input events as the input logic builds them before posting.
struct KeyboardEvent {
  std::uint16_t virtualKey = 0;
  bool keyDown = true;
  std::uint64_t flags = 0;  // control 0x40000, shift 0x20000, option 0x80000, command 0x100000
  std::u16string text;      // characters the event carries, when any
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
  virtual std::optional<KeyboardEvent> createKeyboardEvent(std::uint16_t virtualKey, bool keyDown) = 0;
  virtual std::optional<PointerEvent> createPointerEvent(bool buttonDown, Point location) = 0;
  virtual std::optional<ScrollEvent> createScrollEvent(std::int32_t delta) = 0;
  // Delivers to `window` (an accessible element of `pid`) only while it has
  // the focus, or for pointer events, while the point shows it.
  virtual Delivery post(std::int32_t pid, std::uint64_t window, const KeyboardEvent& event) = 0;
  virtual Delivery post(std::int32_t pid, std::uint64_t window, const PointerEvent& event) = 0;
  virtual Delivery post(std::int32_t pid, std::uint64_t window, const ScrollEvent& event) = 0;
};

}  // namespace kilvra::wc
