#pragma once

#include "window-control/services/window_capture.h"
#include "window-control/x11/connection.h"
#include "window-control/x11/window_pixels.h"

namespace kilvra::windowcontrol {

// One window's own pixels (Composite, MIT-SHM), and the pointer when it
// lies over the window (XFixes).
class X11Capture final : public WindowCapture {
 public:
  explicit X11Capture(X11Connection& connection) : connection_(connection), reader_(connection) {}

  Result<WindowShot> captureWindow(const PlatformWindow& window, const PixelAdmission& admit) override;
  void releaseCaptures(std::optional<std::uint32_t> selectedWindow) override {
    reader_.releaseRedirections(selectedWindow ? std::optional<Window>(*selectedWindow) : std::nullopt);
  }

 private:
  std::optional<PointerOverlay> pointerOver(Display* display, const WindowPixels& pixels);

  X11Connection& connection_;
  WindowReader reader_;
  Display* fixesDisplay_ = nullptr;  // the connection XFixes was set up on
  bool fixes_ = false;
};

}  // namespace kilvra::windowcontrol
