#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "window-control/services/keys.h"
#include "window-control/services/window_source.h"

namespace kilvra::windowcontrol {

// Keys as the input logic hands them over: a named key pressed and released
// with modifiers held around it, or text to type.
struct KeyStroke {
  std::optional<NamedKey> key;  // nothing for text
  Modifiers modifiers;
  std::u32string text;  // Unicode code points to type, when there is no key
};

// A point inside a window as the host names it. `fraction` is the share of
// the window's width and height (0 to 1). `local` is the pixel it falls on,
// counted from the window's top-left corner in the window list's units:
// floor(fraction x size), with a fraction of 1 on the last pixel (size - 1).
// Each backend maps one of the two to its own coordinates: a backend that
// places input relative to the window uses them as they are; one that
// places it on the screen adds the window's current origin.
struct WindowPoint {
  Point fraction;
  Point local;
};

// What became of input handed to the desktop.
enum class Delivery {
  delivered,    // sent on to the window named
  heldBack,     // not sent: the window no longer has the focus, or its point shows another window
  failed,       // the desktop could not finish it; part of it may have gone out
  unavailable,  // the desktop cannot produce this kind of input at all; nothing went out
};

// Bringing a window forward and sending it input. The logic decides which
// window gets input and when the focus must be checked again; the desktop
// reports what it observes and delivers. Abstract so that the focus rules
// run against FakeFocusInput in unit tests; each desktop backend has its own
// (X11Input on X11). Calls that bring a window forward wait, bounded (well
// under a second), for the desktop to report the result. Every call is made
// on the main thread.
//
// The delivery contract. A stroke goes only to the window named while it
// has the keyboard focus; a click or scroll only while its point shows that
// window (not a window covering it). A backend that can check and send in
// one step (X11: under a server grab) does so. One that cannot must check
// right before sending, with nothing in between that could move the focus,
// and report what it knows: heldBack when the check failed (nothing went
// out), delivered when it sent to the window it had just confirmed. It
// never reports delivered for input it knows went elsewhere: a backend that
// learns afterwards that the focus had moved reports failed. A stroke,
// click or scroll goes out whole, so no key or button is ever left held.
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

  // Whether this desktop can type every character of `text` into `pid` at
  // all. Asked once, before the first chunk goes out, so that a desktop that
  // sends key codes only (and so only what the user's layout produces) can
  // refuse a text before any of it is typed, rather than part-way through.
  virtual bool canType(std::int32_t /*pid*/, const std::u32string& /*text*/) { return true; }

  // Each delivers to `window` (an accessible element of `pid`) under the
  // delivery contract above. A scroll's delta is in pixels, positive up.
  virtual Delivery deliverKeys(std::int32_t pid, std::uint64_t window, const KeyStroke& stroke) = 0;
  virtual Delivery deliverClick(std::int32_t pid, std::uint64_t window, WindowPoint point) = 0;
  virtual Delivery deliverScroll(std::int32_t pid, std::uint64_t window, WindowPoint point, std::int32_t delta) = 0;
};

}  // namespace kilvra::windowcontrol
