/*
 * Answers capture requests with a fixed Failure and JPEG encoding with nullopt, without looking at
 * the arguments.
 */
#include "window-control/x11_capture.h"

namespace kilvra::wc {

// TODO(issue 5): everything below.
Result<Image> X11Capture::captureWindow(const PlatformWindow&, int, int) {
  return Failure{"X11", 1, "Window capture is not available yet."};
}

std::optional<std::vector<std::uint8_t>> X11Capture::encodeJpeg(const Image&, double) { return std::nullopt; }

}  // namespace kilvra::wc
