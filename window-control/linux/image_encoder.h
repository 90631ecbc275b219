#pragma once

#include "window-control/linux/turbojpeg_encoder.h"
#include "window-control/services/window_capture.h"

namespace kilvra::windowcontrol {

// The image encoder every Linux backend shares: the pointer drawn in and
// the pixels scaled with pixman, the JPEG made by TurboJPEG.
class LinuxImageEncoder final : public ImageEncoder {
 public:
  Image compose(const WindowShot& shot, int width, int height) override;
  std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double compressionFactor) override;

 private:
  JpegEncoder encoder_;
};

}  // namespace kilvra::windowcontrol
