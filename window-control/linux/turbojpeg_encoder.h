#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "window-control/services/window_capture.h"

namespace kilvra::windowcontrol {

// JPEG encoding with TurboJPEG. The compressor is made on first use and
// kept, so repeated captures pay for its set-up once.
class JpegEncoder {
 public:
  JpegEncoder() = default;
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // The JPEG of a blue-green-red-unused image, or nothing when it cannot be
  // encoded. The compression factor (0 smallest file, 1 best picture) maps
  // to the JPEG quality factor x 100, rounded and kept within 1 to 100, so
  // 0.65 is quality 65. Colour is subsampled 4:2:0.
  std::optional<std::vector<std::uint8_t>> encode(const Image& image, double compressionFactor);

  static int qualityOf(double compressionFactor);

 private:
  void* compressor_ = nullptr;
};

}  // namespace kilvra::windowcontrol
