#pragma once

#include "window-control/desktop.h"
#include <X11/Xlib.h>
#include "window-control/x11_catalogue.h"
#include "window-control/x11_connection.h"
#include "window-control/x11_keyboard.h"

namespace kilvra::wc {

// Activation, focus and input events (XTest) on the X11 desktop. An
// application's accessible windows are its managed top-level windows, each
// named by its XID. Activation goes through the window manager
// (_NET_ACTIVE_WINDOW) when there is one and is waited for, bounded, until
// the window holds the input focus. Events are synthesised with XTest, so
// they reach whichever window has the focus or lies under the pointer: text
// is only typed while the window activated last still has the focus, and a
// click or scroll is only sent, under a server grab, when its point shows
// that window's own client area.
class X11Input {
 public:
  X11Input(X11Connection& connection, X11Catalogue& catalogue);
  ~X11Input();
  X11Input(const X11Input&) = delete;
  X11Input& operator=(const X11Input&) = delete;

  std::optional<std::vector<AccessibleWindow>> accessibleWindows(std::int32_t pid);
  bool activate(std::int32_t pid);
  bool raise(const AccessibleWindow& window);
  void setFocusedWindow(std::int32_t pid, const AccessibleWindow& window);
  std::optional<std::uint64_t> focusedWindow(std::int32_t pid);
  std::optional<KeyboardEvent> createKeyboardEvent(std::uint16_t virtualKey, bool keyDown);
  std::optional<PointerEvent> createPointerEvent(bool buttonDown, Point location);
  std::optional<ScrollEvent> createScrollEvent(std::int32_t delta);
  Delivery post(std::int32_t pid, const KeyboardEvent& event);
  Delivery post(std::int32_t pid, const PointerEvent& event);
  Delivery post(std::int32_t pid, const ScrollEvent& event);

  // Puts back the keyboard map; called before the program exits.
  void restoreKeyboard() { keyboard_.restore(); }
  // Gives back keycodes that killed processes left borrowed.
  void repairKeyboard() { keyboard_.repair(); }
  // The main queue, where idle keyboard bindings are given back.
  void setScheduler(Scheduler& scheduler) { keyboard_.setScheduler(scheduler); }

 private:
  bool windowManaged(Display* display);
  Time serverTime(Display* display);
  // The top-level client that holds the input focus, or None.
  Window focusedClient(Display* display);
  Window activeWindow(Display* display);
  bool waitUntilFocused(Display* display, Window window);
  std::optional<std::int32_t> pidOf(Display* display, Window window);
  bool xtest(Display* display);
  // Under a server grab: moves the pointer to `location` and runs `buttons`
  // only when the point lies in the client area of the window activated
  // last, uncovered; held back otherwise.
  template <class Buttons>
  Delivery pointerAt(Point location, Buttons buttons);
  bool shows(Display* display, Window client, int x, int y);

  X11Connection& connection_;
  X11Catalogue& catalogue_;
  X11Keyboard keyboard_;
  Display* helperDisplay_ = nullptr;  // the display helper_ was created on
  Window helper_ = None;              // unmapped window whose property changes tell the server time
  Window target_ = None;              // the window activated last
};

}  // namespace kilvra::wc
