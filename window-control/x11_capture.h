#pragma once

#include "window-control/desktop.h"
#include "window-control/jpeg_encoder.h"
#include "window-control/x11_connection.h"
#include "window-control/x11_window_pixels.h"

namespace kilvra::wc {

// One window's own pixels (Composite, MIT-SHM), with the pointer drawn in
// when it lies over the window (XFixes), scaled to the requested size
// (pixman), and JPEG encoding (TurboJPEG).
class X11Capture {
 public:
  explicit X11Capture(X11Connection& connection) : connection_(connection), reader_(connection) {}

  Result<Image> captureWindow(const PlatformWindow& window, int width, int height);
  std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double compressionFactor);
  void releaseCaptures(std::optional<std::uint32_t> selectedWindow) {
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

}  // namespace kilvra::wc
