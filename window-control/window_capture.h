#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "window-control/failure.h"
#include "window-control/window_source.h"

namespace kilvra::windowcontrol {

// The most bytes of 32-bit pixels one window capture may read: a window
// whose pixels would take more is refused before anything is read.
inline constexpr std::uint64_t windowPixelBudget = std::uint64_t{256} << 20;

// A captured image: 32-bit pixels, blue-green-red-unused byte order, row by row.
struct Image {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<std::uint8_t> pixels;
};

// One window's own content as an image, and its JPEG encoding. Abstract so
// that the capture rules run against FakeWindowCapture in unit tests; on X11
// it is X11Capture. Every call is made on the main thread.
class WindowCapture {
 public:
  virtual ~WindowCapture() = default;

  // The window's own content (not what covers it) at the requested size,
  // with the pointer drawn in when it lies over the window.
  virtual Result<Image> captureWindow(const PlatformWindow& window, int width, int height) = 0;
  // compressionFactor runs from 0 (smallest) to 1 (best); nothing when encoding fails.
  virtual std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double compressionFactor) = 0;
  // Lets go of what capturing holds on windows other than the selected one
  // (on X11, the redirection that keeps a covered window's pixels); called
  // after every request with the selection as it then stands.
  virtual void releaseCaptures(std::optional<std::uint32_t> selectedWindow) = 0;
};

}  // namespace kilvra::windowcontrol
