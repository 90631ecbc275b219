#include "window-control/linux/image_encoder.h"

#include "window-control/linux/pixel_compose.h"

namespace kilvra::windowcontrol {

Image LinuxImageEncoder::compose(const WindowShot& shot, int width, int height) {
  if (width <= 0 || height <= 0 || !shot.pixels.pixels) return Image{};
  // Drawn at full size before scaling, so the pointer shrinks with the window.
  if (shot.pointer) drawPointer(shot.pixels, shot.pointer->image, shot.pointer->x, shot.pointer->y);
  return scaledImage(shot.pixels, width, height);
}

std::optional<std::vector<std::uint8_t>> LinuxImageEncoder::encodeJpeg(const Image& image, double compressionFactor) {
  return encoder_.encode(image, compressionFactor);
}

}  // namespace kilvra::windowcontrol
