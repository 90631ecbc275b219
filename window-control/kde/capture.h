#pragma once

#include "window-control/kde/desktop.h"
#include "window-control/services/window_capture.h"

namespace kilvra::windowcontrol {

// A window's own pixels from KWin's ScreenShot2 (the window even where it is
// covered, its frame, and the pointer, which KWin draws in itself).
class KdeCapture final : public WindowCapture {
 public:
  explicit KdeCapture(KdeDesktop& desktop) : desktop_(desktop) {}

  Result<WindowShot> captureWindow(const PlatformWindow& window, const PixelAdmission& admit) override;
  void releaseCaptures(std::optional<std::uint32_t>) override {}

 private:
  KdeDesktop& desktop_;
};

}  // namespace kilvra::windowcontrol
