/*
 * Turns the shell's PNG of a window into a shot of premultiplied pixels. The PNG header is read
 * first and gives the size for the limits and for `admit`; then the buffer is allocated, filled by
 * libpng and premultiplied in place.
 */
#include "window-control/gnome/capture.h"

#include <png.h>

#include <cstring>
#include <memory>

namespace kilvra::windowcontrol {

namespace {

Failure unreadable() { return problem("The window picture could not be read."); }

struct ImageFree {
  void operator()(png_image* image) const { png_image_free(image); }
};

}  // namespace

Result<WindowShot> decodePng(const std::vector<std::uint8_t>& png, const PixelAdmission& admit) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // The simplified interface keeps its messages in `image`; nothing is printed.
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return unreadable();
  // Frees libpng's read state on the early returns below; the struct itself is on the stack and is
  // not deleted.
  std::unique_ptr<png_image, ImageFree> reading(&image);
  // At most 32768 a side keeps the casts to int in range, with a stride of at most 131072 bytes.
  if (image.width == 0 || image.height == 0 || image.width > 1u << 15 || image.height > 1u << 15) return unreadable();
  if (!admit(PixelSize{static_cast<int>(image.width), static_cast<int>(image.height)})) {
    return problem("The window image is too large.");
  }
  image.format = PNG_FORMAT_BGRA;
  const auto stride = static_cast<int>(image.width * 4);
  auto pixels = std::make_shared<std::vector<std::uint32_t>>(std::size_t{image.width} * image.height);
  if (!png_image_finish_read(&image, nullptr, pixels->data(), stride, nullptr)) return unreadable();
  // png_image_finish_read cleans up the read state itself, so the guard is dismissed.
  reading.release();
  // Blue, green, red, alpha bytes are a little-endian 0xAARRGGBB word; the
  // shot's contract wants colour premultiplied by alpha.
  for (std::uint32_t& word : *pixels) {
    const std::uint32_t alpha = word >> 24;
    if (alpha == 255) continue;
    // Adding 127 rounds to the nearest value: channel 201 at alpha 128 gives 25855 / 255 = 101,
    // where plain division would give 100.
    auto scale = [alpha](std::uint32_t channel) { return (channel * alpha + 127) / 255; };
    word = (alpha << 24) | (scale((word >> 16) & 0xff) << 16) | (scale((word >> 8) & 0xff) << 8) | scale(word & 0xff);
  }
  WindowShot shot;
  shot.pixels = PixelView{pixels->data(), static_cast<int>(image.width), static_cast<int>(image.height), stride, false};
  shot.holder = pixels;
  return shot;
}

Result<WindowShot> GnomeCapture::captureWindow(const PlatformWindow& window, const PixelAdmission& admit) {
  auto picture = shell_.capture(window.windowId);
  if (!picture) return picture.failure();
  return decodePng(picture->png, admit);
}

}  // namespace kilvra::windowcontrol
