/*
 * Answers captures and encodings from preset public fields and keeps the sizes, compression factor
 * and released selections it was given, so a test sets answers beforehand and reads requests
 * afterwards.
 */
#include "window-control/fake_window_capture.h"

namespace kilvra::windowcontrol {

Result<Image> FakeWindowCapture::captureWindow(const PlatformWindow&, int width, int height) {
  record("captureWindow");
  lastCaptureWidth = width;
  lastCaptureHeight = height;
  return capture;
}

std::optional<std::vector<std::uint8_t>> FakeWindowCapture::encodeJpeg(const Image&, double compressionFactor) {
  record("encodeJpeg");
  lastCompressionFactor = compressionFactor;
  return jpeg;
}

void FakeWindowCapture::releaseCaptures(std::optional<std::uint32_t> selectedWindow) {
  record("releaseCaptures");
  releasedCaptures.push_back(selectedWindow);
}

}  // namespace kilvra::windowcontrol
