#pragma once

#include "window-control/services/focus_input.h"
#include <X11/Xlib.h>
#include "window-control/x11/catalogue.h"
#include "window-control/x11/connection.h"
#include "window-control/x11/keyboard.h"

namespace kilvra::windowcontrol {

// Activation, focus and input events (XTest) on the X11 desktop; windows
// are named by their XIDs. Activation goes through the window manager
// (_NET_ACTIVE_WINDOW) when there is one and is waited for, bounded, until
// the window holds the input focus. Events are synthesised with XTest, so
// they reach whichever window has the focus or lies under the pointer: text
// is only typed while the window named still has the focus, and
// a click or scroll is only sent, under a server grab, when its point shows
// that window's own client area.
class X11Input final : public FocusInput {
 public:
  X11Input(X11Connection& connection, X11Catalogue& catalogue);
  ~X11Input();
  X11Input(const X11Input&) = delete;
  X11Input& operator=(const X11Input&) = delete;

  bool activate(std::int32_t pid) override;
  bool raise(const AccessibleWindow& window) override;
  void setFocusedWindow(std::int32_t pid, const AccessibleWindow& window) override;
  std::optional<std::uint64_t> focusedWindow(std::int32_t pid) override;
  Delivery deliverKeys(std::int32_t pid, std::uint64_t window, const KeyStroke& stroke) override;
  Delivery deliverClick(std::int32_t pid, std::uint64_t window, WindowPoint point) override;
  Delivery deliverScroll(std::int32_t pid, std::uint64_t window, WindowPoint point, std::int32_t delta) override;

  // An input request begins without raise() (another backend brings its
  // window forward): from here on a keyboard map changed by another client
  // ends its typing.
  void startRequest() { keyboard_.startRequest(); }
  // Puts back the keyboard map; called before the program exits.
  void restoreKeyboard() { keyboard_.restore(); }
  // Stops typing before its next batch of strokes: the program is ending.
  // Safe from any thread.
  void endTyping() { keyboard_.end(); }
  // The display is XWayland's (see X11Keyboard::setXWayland).
  void setXWayland() { keyboard_.setXWayland(); }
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
  // Under a server grab: moves the pointer to the window-local pixel of
  // `point` and runs `buttons` only when it lies in the client area of
  // `window`, uncovered; held back otherwise.
  template <class Buttons>
  Delivery pointerAt(Window window, WindowPoint point, Buttons buttons);
  bool shows(Display* display, Window client, int x, int y);

  X11Connection& connection_;
  X11Catalogue& catalogue_;
  X11Keyboard keyboard_;
  Display* helperDisplay_ = nullptr;  // the display helper_ was created on
  Window helper_ = None;              // unmapped window whose property changes tell the server time
};

}  // namespace kilvra::windowcontrol
