#pragma once

#include "window-control/fake_call_log.h"
#include "window-control/window_capture.h"

namespace kilvra::windowcontrol {

// Capture scripted by the test: the image and JPEG it answers, and what it was asked.
class FakeWindowCapture : public WindowCapture, public FakeService {
 public:
  Result<Image> capture = Image{};
  std::optional<std::vector<std::uint8_t>> jpeg = std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9};

  int lastCaptureWidth = 0;
  int lastCaptureHeight = 0;
  double lastCompressionFactor = 0;
  std::vector<std::optional<std::uint32_t>> releasedCaptures;  // the window kept by each releaseCaptures

  Result<Image> captureWindow(const PlatformWindow& window, int width, int height) override;
  std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double compressionFactor) override;
  void releaseCaptures(std::optional<std::uint32_t> selectedWindow) override;
};

}  // namespace kilvra::windowcontrol
