// Capture sizing and scaling. Any frame (negative, huge, not a number)
// gives sides between 1 and 1,600; the longer side of a large window is
// exactly 1,600. Scaling and pointer drawing work on buffers of exactly the
// size their views describe, so AddressSanitizer sees any read or write past
// them; a one-colour window keeps its colour (to within
// rounding), and the pointer changes no
// pixel outside its own rectangle.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "window-control/logic/capture.h"
#include "window-control/linux/pixel_compose.h"

using namespace kilvra::windowcontrol;

namespace {

double anyDouble(FuzzedDataProvider& provider) {
  switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return provider.ConsumeFloatingPoint<double>();
    case 1: return provider.ConsumeFloatingPointInRange<double>(-10, 5000);
    case 2: return static_cast<double>(provider.ConsumeIntegralInRange<int>(0, 40000));
    default: {
      double value;
      auto bytes = provider.ConsumeBytes<std::uint8_t>(sizeof value);
      bytes.resize(sizeof value);
      std::memcpy(&value, bytes.data(), sizeof value);
      return value;
    }
  }
}

void checkSize(const Rect& frame) {
  const CaptureSize size = captureSize(frame);

  FUZZ_CHECK(size.width >= 1 && size.width <= 1600);
  FUZZ_CHECK(size.height >= 1 && size.height <= 1600);
  const bool ordinary = std::isfinite(frame.width) && std::isfinite(frame.height) && frame.width >= 1 &&
                        frame.height >= 1;
  if (!ordinary) return;
  const double longer = std::max(frame.width, frame.height);
  if (longer <= 1600) {
    FUZZ_CHECK(size.width == static_cast<int>(frame.width) && size.height == static_cast<int>(frame.height));
  } else {
    FUZZ_CHECK(std::max(size.width, size.height) == 1600);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  checkSize(Rect{0, 0, anyDouble(provider), anyDouble(provider)});

  const int width = provider.ConsumeIntegralInRange<int>(1, 40);
  const int height = provider.ConsumeIntegralInRange<int>(1, 40);
  const int stride = (width + provider.ConsumeIntegralInRange<int>(0, 3)) * 4;
  const bool swapped = provider.ConsumeBool();
  const bool oneColour = provider.ConsumeBool();
  const std::uint32_t colour = provider.ConsumeIntegral<std::uint32_t>() & 0xFFFFFF;
  const int targetWidth = provider.ConsumeBool() ? width : provider.ConsumeIntegralInRange<int>(1, 40);
  const int targetHeight = provider.ConsumeBool() ? height : provider.ConsumeIntegralInRange<int>(1, 40);

  // Exactly stride x height bytes, as an X image hands them over.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(stride / 4) * height);
  for (auto& pixel : pixels) pixel = oneColour ? colour : provider.ConsumeIntegral<std::uint32_t>();
  PixelView view{pixels.data(), width, height, stride, swapped};

  Image image = scaledImage(view, targetWidth, targetHeight);
  FUZZ_CHECK(image.width == targetWidth && image.height == targetHeight && image.stride == targetWidth * 4);
  FUZZ_CHECK(image.pixels.size() == static_cast<std::size_t>(targetWidth) * targetHeight * 4);
  // The box filter's fixed-point weights may round a level or two off at
  // strong reductions; a one-colour window must stay that colour to the eye.
  const int tolerance = std::max(width / targetWidth, height / targetHeight) > 4 ? 3 : 1;
  if (oneColour && !swapped) {
    const int blue = colour & 0xFF, green = (colour >> 8) & 0xFF, red = (colour >> 16) & 0xFF;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
      FUZZ_CHECK(std::abs(image.pixels[i] - blue) <= tolerance);
      FUZZ_CHECK(std::abs(image.pixels[i + 1] - green) <= tolerance);
      FUZZ_CHECK(std::abs(image.pixels[i + 2] - red) <= tolerance);
    }
  }

  PointerImage pointer;
  pointer.width = provider.ConsumeIntegralInRange<int>(0, 24);
  pointer.height = provider.ConsumeIntegralInRange<int>(0, 24);
  pointer.pixels.resize(static_cast<std::size_t>(pointer.width) * pointer.height);
  for (auto& pixel : pointer.pixels) pixel = provider.ConsumeIntegral<std::uint32_t>();
  const int x = provider.ConsumeIntegralInRange<int>(-30, 70);
  const int y = provider.ConsumeIntegralInRange<int>(-30, 70);
  const std::vector<std::uint32_t> before = pixels;
  drawPointer(view, pointer, x, y);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < stride / 4; ++column) {
      const bool under = column < width && column >= x && column < x + pointer.width && row >= y &&
                         row < y + pointer.height;
      const std::size_t at = static_cast<std::size_t>(row) * (stride / 4) + column;
      if (!under) FUZZ_CHECK(pixels[at] == before[at]);
    }
  }
  return 0;
}
