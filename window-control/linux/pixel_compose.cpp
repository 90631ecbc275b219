#include "window-control/linux/pixel_compose.h"

#include <bit>
#include <memory>
#include <pixman.h>

namespace kilvra::windowcontrol {

namespace {

struct ImageRelease {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, ImageRelease>;

// Native-endian x8r8g8b8 is B, G, R, X in memory on a little-endian machine;
// the other order is chosen where it is not, so the bytes always read BGRX.
constexpr pixman_format_code_t bgrxBytes =
    std::endian::native == std::endian::little ? PIXMAN_x8r8g8b8 : PIXMAN_b8g8r8x8;

PixmanImage wrap(const PixelView& view) {
  pixman_format_code_t format = view.swappedBytes ? PIXMAN_b8g8r8x8 : PIXMAN_x8r8g8b8;
  return PixmanImage(pixman_image_create_bits(format, view.width, view.height, view.pixels, view.stride));
}

// Box reconstruction and box sampling: each target pixel is the
// area-weighted mean of the source pixels under it. Kept for scales above
// 4/3, where bilinear sampling would skip source pixels.
void useBoxFilter(pixman_image_t* image, double scaleX, double scaleY) {
  int count = 0;
  pixman_fixed_t* parameters = pixman_filter_create_separable_convolution(
      &count, pixman_double_to_fixed(scaleX), pixman_double_to_fixed(scaleY), PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX,
      PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 2, 2);
  if (!parameters) {
    pixman_image_set_filter(image, PIXMAN_FILTER_GOOD, nullptr, 0);
    return;
  }
  pixman_image_set_filter(image, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, parameters, count);
  free(parameters);
}

}  // namespace

void drawPointer(const PixelView& target, const PointerImage& pointer, int x, int y) {
  if (pointer.width <= 0 || pointer.height <= 0) return;
  PixmanImage destination = wrap(target);
  PixmanImage source(pixman_image_create_bits(PIXMAN_a8r8g8b8, pointer.width, pointer.height,
                                              const_cast<std::uint32_t*>(pointer.pixels.data()), pointer.width * 4));
  if (!destination || !source) return;
  pixman_image_composite32(PIXMAN_OP_OVER, source.get(), nullptr, destination.get(), 0, 0, 0, 0, x, y, pointer.width,
                           pointer.height);
}

Image scaledImage(const PixelView& source, int width, int height) {
  Image image{width, height, width * 4, {}};
  const std::size_t size = static_cast<std::size_t>(image.stride) * height;
  if (width == source.width && height == source.height && source.stride == image.stride && !source.swappedBytes) {
    // Already the right size and byte order: one copy, without first
    // clearing the new buffer.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(source.pixels);
    image.pixels.assign(bytes, bytes + size);
    return image;
  }
  image.pixels.resize(size);
  PixmanImage from = wrap(source);
  PixmanImage to(pixman_image_create_bits(bgrxBytes, width, height, reinterpret_cast<std::uint32_t*>(image.pixels.data()),
                                          image.stride));
  if (!from || !to) return Image{};
  if (width != source.width || height != source.height) {
    double scaleX = static_cast<double>(source.width) / width;
    double scaleY = static_cast<double>(source.height) / height;
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(scaleX), pixman_double_to_fixed(scaleY));
    pixman_image_set_transform(from.get(), &transform);
    // Samples beyond the edge repeat the edge, so borders are not darkened.
    pixman_image_set_repeat(from.get(), PIXMAN_REPEAT_PAD);
    if (scaleX > 4.0 / 3 || scaleY > 4.0 / 3) {
      useBoxFilter(from.get(), scaleX, scaleY);
    } else {
      pixman_image_set_filter(from.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
  }
  pixman_image_composite32(PIXMAN_OP_SRC, from.get(), nullptr, to.get(), 0, 0, 0, 0, 0, 0, width, height);
  return image;
}

}  // namespace kilvra::windowcontrol
