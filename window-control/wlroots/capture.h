#pragma once

#include "window-control/services/window_capture.h"
#include "window-control/wlroots/desktop.h"

namespace kilvra::windowcontrol::wlroots {

// A window's pixels on sway: a screen copy of the region it occupies on its
// output, with the pointer drawn in by the compositor. A screen copy holds
// only what is on screen, so a window that another window overlaps (a
// floating one above it, a fullscreen one) is refused with a message that
// says so rather than copied with the other window's pixels in it. Popup
// menus and panels are not in sway's tree and are not seen; the tree is
// read right before the copy, not in the same step.
class WlrootsCapture final : public WindowCapture {
 public:
  explicit WlrootsCapture(SwayDesktop& desktop) : desktop_(desktop) {}

  Result<WindowShot> captureWindow(const PlatformWindow& window, const PixelAdmission& admit) override;
  void releaseCaptures(std::optional<std::uint32_t>) override {}

 private:
  SwayDesktop& desktop_;
};

// The part of `frame` on `output`, in the output's own coordinates; nothing
// when they do not meet.
std::optional<LayoutRect> regionOnOutput(const LayoutRect& frame, const SwayOutput& output);

}  // namespace kilvra::windowcontrol::wlroots
