#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "window-control/keys.h"
#include "window-control/window_source.h"

namespace kilvra::windowcontrol {

// Keys as the input logic hands them over: a named key pressed and released
// with modifiers held around it, or text to type.
struct KeyStroke {
  std::optional<NamedKey> key;  // nothing for text
  Modifiers modifiers;
  std::u32string text;  // Unicode code points to type, when there is no key
};

// What became of input handed to the desktop.
enum class Delivery {
  delivered,    // sent on
  heldBack,     // not sent: the window no longer has the focus, or its point is covered
  failed,       // the desktop could not finish it; part of it may have gone out
  unavailable,  // the desktop cannot produce this kind of input at all; nothing went out
};

// Bringing a window forward and sending it input. The logic decides which
// window gets input and when the focus must be checked again; the desktop
// reports what it observes and delivers each stroke, click or scroll only
// if the window named still has the focus (for a click or scroll: only if
// its point still shows that window), holding it back otherwise, so that
// input never lands in a window that took the focus in between. A stroke,
// click or scroll goes out whole, so no key or button is ever left held.
// Abstract so that the focus rules run against FakeFocusInput in unit tests;
// on X11 it is X11Input. Calls that bring a window forward wait, bounded, for
// the desktop to report the result. Every call is made on the main thread.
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

  // Each delivers to `window` (an accessible element of `pid`) only while it
  // has the focus, or for a click or scroll, while the point (in screen
  // coordinates) shows it. A scroll's delta is in pixels, positive up.
  virtual Delivery deliverKeys(std::int32_t pid, std::uint64_t window, const KeyStroke& stroke) = 0;
  virtual Delivery deliverClick(std::int32_t pid, std::uint64_t window, Point location) = 0;
  virtual Delivery deliverScroll(std::int32_t pid, std::uint64_t window, Point location, std::int32_t delta) = 0;
};

}  // namespace kilvra::windowcontrol
