#pragma once

#include "window-control/services/focus_input.h"
#include "window-control/wlroots/input_port.h"

namespace kilvra::windowcontrol::wlroots {

// Focus through sway's IPC ("[con_id=N] focus", confirmed in get_tree) and
// input through the program's virtual keyboard and pointer.
//
// sway cannot check and send in one step: its IPC and the Wayland
// connection are separate sockets, and nothing holds the focus still
// between them. So before each stroke, click or scroll the tree is read
// afresh and the input is sent only when the window named holds the focus
// (for a click or scroll: is the window shown at the point), and for an
// XWayland window once XWayland too has its X focus there; otherwise it is
// held back. After sending, once the compositor has handled the input,
// the tree is read again: when the focus (or the window at the point) has
// moved in between, the input may have gone elsewhere and the result is
// `failed`, never `delivered`. A window that takes the focus and gives it
// back in that instant, a popup menu or a panel over the point are not
// seen: they are not in sway's tree.
class WlrootsInput final : public FocusInput {
 public:
  explicit WlrootsInput(InputPort& port) : port_(port) {}

  bool activate(std::int32_t pid) override;
  bool raise(const AccessibleWindow& window) override;
  void setFocusedWindow(std::int32_t, const AccessibleWindow&) override {}
  std::optional<std::uint64_t> focusedWindow(std::int32_t pid) override;

  Delivery deliverKeys(std::int32_t pid, std::uint64_t window, const KeyStroke& stroke) override;
  Delivery deliverClick(std::int32_t pid, std::uint64_t window, WindowPoint point) override;
  Delivery deliverScroll(std::int32_t pid, std::uint64_t window, WindowPoint point, std::int32_t delta) override;

 private:
  bool holdsFocus(std::int32_t pid, std::uint64_t window);
  // For an XWayland window, whether XWayland has the X focus on it too.
  bool xFocusOn(const SwayView& view);
  template <class Send>
  Delivery atPoint(std::int32_t pid, std::uint64_t window, WindowPoint point, Send send);

  InputPort& port_;
};

// Wheel notches for a scroll of `delta` pixels (positive up): one notch per
// 40 pixels, rounded, at least one for any non-zero delta.
int notchesFor(std::int32_t delta);

}  // namespace kilvra::windowcontrol::wlroots
