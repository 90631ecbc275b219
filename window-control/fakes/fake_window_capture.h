#pragma once

#include <map>

#include "window-control/fakes/fake_call_log.h"
#include "window-control/services/window_capture.h"

namespace kilvra::windowcontrol {

// Capture scripted by the test: the pixel size it asks to read (the
// window's frame unless set), the colour of each window's pixels (black
// unless set; allocated only once admitted), the pointer it reports, or a
// failure; and what it was asked.
class FakeWindowCapture : public WindowCapture, public FakeService {
 public:
  std::optional<PixelSize> pixelSize;
  std::map<std::uint32_t, std::uint32_t> colours;  // window id: 0xRRGGBB
  std::optional<PointerOverlay> pointer;
  std::optional<Failure> failure;  // answered before the size is asked about

  int reads = 0;  // captures whose pixels were allocated
  std::vector<std::optional<std::uint32_t>> releasedCaptures;  // the window kept by each releaseCaptures

  Result<WindowShot> captureWindow(const PlatformWindow& window, const PixelAdmission& admit) override;
  void releaseCaptures(std::optional<std::uint32_t> selectedWindow) override;
};

// The image encoder scripted by the test: the size of what it composes
// (the size asked for when not set) and the JPEG it answers.
class FakeImageEncoder : public ImageEncoder, public FakeService {
 public:
  std::optional<PixelSize> composedSize;
  std::optional<std::vector<std::uint8_t>> jpeg = std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9};

  int lastComposeWidth = 0;
  int lastComposeHeight = 0;
  std::optional<PixelSize> lastShotSize;  // the pixels handed over
  std::optional<PointerOverlay> lastPointer;
  double lastCompressionFactor = 0;

  Image compose(const WindowShot& shot, int width, int height) override;
  std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double compressionFactor) override;
};

}  // namespace kilvra::windowcontrol
