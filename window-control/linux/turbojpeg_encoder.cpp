/*
 * Compresses four-byte BGRX images to JPEG through one TurboJPEG handle, which encode creates when
 * first needed and the destructor releases; that shared handle means calls on one object must not
 * overlap.
 */
#include "window-control/linux/turbojpeg_encoder.h"

#include <algorithm>
#include <cmath>
#include <turbojpeg.h>

namespace kilvra::windowcontrol {

JpegEncoder::~JpegEncoder() {
  if (compressor_) tjDestroy(compressor_);
}

int JpegEncoder::qualityOf(double compressionFactor) {
  if (!std::isfinite(compressionFactor)) return 100;
  return static_cast<int>(std::clamp(std::lround(compressionFactor * 100), 1L, 100L));
}

std::optional<std::vector<std::uint8_t>> JpegEncoder::encode(const Image& image, double compressionFactor) {
  // TurboJPEG gets a bare pointer and cannot check the buffer's length, so the stride and total
  // size are verified first.
  if (image.width <= 0 || image.height <= 0 || image.stride < image.width * 4 ||
      image.pixels.size() < static_cast<std::size_t>(image.stride) * image.height) {
    return std::nullopt;
  }
  if (!compressor_) compressor_ = tjInitCompress();
  if (!compressor_) return std::nullopt;
  unsigned char* encoded = nullptr;
  unsigned long size = 0;
  // TurboJPEG keeps its error text to itself; nothing reaches standard error.
  int status = tjCompress2(compressor_, image.pixels.data(), image.width, image.stride, image.height, TJPF_BGRX,
                           &encoded, &size, TJSAMP_420, qualityOf(compressionFactor), 0);
  std::optional<std::vector<std::uint8_t>> bytes;
  if (status == 0 && encoded) bytes.emplace(encoded, encoded + size);
  // TurboJPEG allocated this buffer, so its own tjFree releases it, after the bytes have been
  // copied out.
  tjFree(encoded);
  return bytes;
}

}  // namespace kilvra::windowcontrol
