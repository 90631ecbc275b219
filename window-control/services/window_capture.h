#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "window-control/services/failure.h"
#include "window-control/services/window_source.h"

namespace kilvra::windowcontrol {

// The most bytes of 32-bit pixels one window capture may read: a window
// whose pixels would take more is refused before anything is read.
inline constexpr std::uint64_t windowPixelBudget = std::uint64_t{256} << 20;

// 32-bit pixels that belong to someone else (a shared-memory segment, a
// compositor's buffer): red, green and blue in the low 24 bits of each
// native-endian word, the top byte ignored. A window with an alpha channel
// stores premultiplied colour, so ignoring alpha composites it over opaque
// black.
struct PixelView {
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;             // bytes per row
  bool swappedBytes = false;  // the words are in the other byte order
};

// A pointer image: premultiplied ARGB, native-endian words, row by row.
struct PointerImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// The pointer over a captured window: its image with the image's top-left
// corner at (x, y) in the window's pixels (the pointer's position minus its
// hot spot).
struct PointerOverlay {
  PointerImage image;
  int x = 0;
  int y = 0;
};

// A window's own pixels as a backend read them, and the pointer when it lies
// over the window. `holder` keeps the pixels alive (and gives back whatever
// they live in when the shot is dropped).
struct WindowShot {
  PixelView pixels;
  std::shared_ptr<void> holder;
  std::optional<PointerOverlay> pointer;
};

// The size, in pixels, of what a backend is about to read.
struct PixelSize {
  int width = 0;
  int height = 0;
};

// The logic's one budget check: true when pixels of that size may be read.
using PixelAdmission = std::function<bool(PixelSize)>;

// A captured image: 32-bit pixels, blue-green-red-unused byte order, row by row.
struct Image {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<std::uint8_t> pixels;
};

// Reading one window's own content. The backend only reads: the logic
// checks the size, scales, draws the pointer and encodes (ImageEncoder).
// Abstract so that the capture rules run against FakeWindowCapture in unit
// tests; each desktop backend has its own (X11Capture on X11). Every call is
// made on the main thread.
class WindowCapture {
 public:
  virtual ~WindowCapture() = default;

  // The window's own content (not what covers it) at the desktop's pixel
  // size. Before anything is allocated for the pixels, here or in the
  // desktop, `admit` is asked once with that size; when it says no, nothing
  // is read and a failure is returned (the logic answers for it).
  virtual Result<WindowShot> captureWindow(const PlatformWindow& window, const PixelAdmission& admit) = 0;
  // Lets go of what capturing holds on windows other than the selected one
  // (on X11, the redirection that keeps a covered window's pixels); called
  // after every request with the selection as it then stands.
  virtual void releaseCaptures(std::optional<std::uint32_t> selectedWindow) = 0;
};

// Turning a window shot into what the host gets: one implementation for
// every Linux backend (LinuxImageEncoder: pixman and TurboJPEG); abstract
// so that the capture rules run against a scripted encoder in unit tests.
class ImageEncoder {
 public:
  virtual ~ImageEncoder() = default;

  // The shot's pixels with the pointer drawn in (at full size, so it shrinks
  // with the window; the shot's own pixels are drawn into), scaled to
  // width x height; no pixels when that fails.
  virtual Image compose(const WindowShot& shot, int width, int height) = 0;
  // compressionFactor runs from 0 (smallest) to 1 (best); nothing when encoding fails.
  virtual std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double compressionFactor) = 0;
};

}  // namespace kilvra::windowcontrol
