#pragma once

#include "window-control/gnome/shell_client.h"
#include "window-control/services/window_capture.h"

namespace kilvra::windowcontrol {

// A window's own pixels on GNOME: the shell draws the window actor
// offscreen (so covered parts are there too), cut to the window's frame
// without the shadow, and hands it over as PNG. The pointer is not drawn in:
// the shell's picture of a window never holds it.
class GnomeCapture final : public WindowCapture {
 public:
  explicit GnomeCapture(GnomeShellClient& shell) : shell_(shell) {}

  Result<WindowShot> captureWindow(const PlatformWindow& window, const PixelAdmission& admit) override;
  void releaseCaptures(std::optional<std::uint32_t>) override {}

 private:
  GnomeShellClient& shell_;
};

// Decodes a PNG into 32-bit pixels (premultiplied, red-green-blue in the
// low 24 bits), asking `admit` with its size before allocating them.
Result<WindowShot> decodePng(const std::vector<std::uint8_t>& png, const PixelAdmission& admit);

}  // namespace kilvra::windowcontrol
