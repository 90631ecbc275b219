#pragma once

#include "window-control/window_capture.h"
#include "window-control/turbojpeg_encoder.h"
#include "window-control/x11/connection.h"
#include "window-control/x11/window_pixels.h"

namespace kilvra::windowcontrol {

// One window's own pixels (Composite, MIT-SHM), with the pointer drawn in
// when it lies over the window (XFixes), scaled to the requested size
// (pixman), and JPEG encoding (TurboJPEG).
class X11Capture final : public WindowCapture {
 public:
  explicit X11Capture(X11Connection& connection) : connection_(connection), reader_(connection) {}

  Result<Image> captureWindow(const PlatformWindow& window, int width, int height) override;
  std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double compressionFactor) override;
  void releaseCaptures(std::optional<std::uint32_t> selectedWindow) override {
    reader_.releaseRedirections(selectedWindow ? std::optional<Window>(*selectedWindow) : std::nullopt);
  }

 private:
  void drawPointerOver(Display* display, WindowPixels& pixels);

  X11Connection& connection_;
  WindowReader reader_;
  JpegEncoder encoder_;
  Display* fixesDisplay_ = nullptr;  // the connection XFixes was set up on
  bool fixes_ = false;
};

}  // namespace kilvra::windowcontrol
