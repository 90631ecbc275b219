#pragma once

#include "window-control/desktop.h"
#include "window-control/x11_catalogue.h"
#include "window-control/x11_connection.h"

namespace kilvra::wc {

// Activation, focus and input events (XTest) on the X11 desktop.
class X11Input {
 public:
  X11Input(X11Connection& connection, X11Catalogue& catalogue) : connection_(connection), catalogue_(catalogue) {}

  std::optional<std::vector<AccessibleWindow>> accessibleWindows(std::int32_t pid);
  bool activate(std::int32_t pid);
  bool raise(const AccessibleWindow& window);
  void setFocusedWindow(std::int32_t pid, const AccessibleWindow& window);
  std::optional<std::uint64_t> focusedWindow(std::int32_t pid);
  std::optional<KeyboardEvent> createKeyboardEvent(std::uint16_t virtualKey, bool keyDown);
  std::optional<PointerEvent> createPointerEvent(bool buttonDown, Point location);
  std::optional<ScrollEvent> createScrollEvent(std::int32_t delta);
  void post(std::int32_t pid, const KeyboardEvent& event);
  void post(std::int32_t pid, const PointerEvent& event);
  void post(std::int32_t pid, const ScrollEvent& event);

 private:
  X11Connection& connection_;
  X11Catalogue& catalogue_;
};

}  // namespace kilvra::wc
