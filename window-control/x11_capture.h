#pragma once

#include "window-control/desktop.h"
#include "window-control/x11_connection.h"

namespace kilvra::wc {

// One window's own pixels (Composite, MIT-SHM), scaled, with the pointer
// drawn in (XFixes), and JPEG encoding (TurboJPEG).
class X11Capture {
 public:
  explicit X11Capture(X11Connection& connection) : connection_(connection) {}

  Result<Image> captureWindow(const PlatformWindow& window, int width, int height);
  std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double compressionFactor);

 private:
  X11Connection& connection_;
};

}  // namespace kilvra::wc
