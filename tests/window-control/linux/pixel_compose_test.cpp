#include "window-control/linux/pixel_compose.h"

#include <gtest/gtest.h>

#include <array>

namespace kilvra::windowcontrol {
namespace {

// Blue, green and red bytes of one pixel of a BGRX image.
std::array<int, 3> bgrAt(const Image& image, int x, int y) {
  const std::uint8_t* p = &image.pixels[static_cast<std::size_t>(y) * image.stride + x * 4];
  return {p[0], p[1], p[2]};
}

struct Pixels {
  Pixels(int width, int height, std::uint32_t fill) : width(width), height(height), words(width * height, fill) {}
  PixelView view() { return PixelView{words.data(), width, height, width * 4, false}; }
  int width;
  int height;
  std::vector<std::uint32_t> words;
};

TEST(ScaledImage, SameSizeIsCopiedAsBlueGreenRedBytes) {
  Pixels source(3, 2, 0xFF112233);
  source.words[4] = 0x00A0B0C0;
  Image image = scaledImage(source.view(), 3, 2);
  ASSERT_EQ(image.width, 3);
  ASSERT_EQ(image.stride, 12);
  EXPECT_EQ(bgrAt(image, 0, 0), (std::array<int, 3>{0x33, 0x22, 0x11}));
  EXPECT_EQ(bgrAt(image, 1, 1), (std::array<int, 3>{0xC0, 0xB0, 0xA0}));
}

TEST(ScaledImage, ServerByteOrderIsTurnedAround) {
  Pixels source(2, 2, 0x332211FF);  // bytes FF 11 22 33 on this machine: X, R, G, B
  PixelView view = source.view();
  view.swappedBytes = true;
  Image image = scaledImage(view, 2, 2);
  EXPECT_EQ(bgrAt(image, 1, 1), (std::array<int, 3>{0x33, 0x22, 0x11}));
}

TEST(ScaledImage, ScalingDownAveragesWhatEachPixelCovers) {
  // One-pixel black and white columns: sampling would give stripes or a
  // solid colour, averaging gives grey everywhere.
  Pixels source(400, 40, 0);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 400; x += 2) source.words[y * 400 + x] = 0xFFFFFF;
  }
  // At a fifth, each target pixel covers two or three white columns of five;
  // a bilinear or nearest sample would land on one column and read 0 or 255.
  Image image = scaledImage(source.view(), 80, 8);
  ASSERT_EQ(image.pixels.size(), 80u * 8 * 4);
  for (int x = 0; x < 80; ++x) {
    auto [blue, green, red] = bgrAt(image, x, 4);
    EXPECT_NEAR(blue, 128, 32) << x;
    EXPECT_NEAR(red, 128, 32) << x;
  }
}

TEST(DrawPointer, PremultipliedPointerIsBlendedAndClippedAtTheEdge) {
  Pixels target(4, 4, 0x000000FF);  // blue
  // A 2 x 2 pointer: opaque white, half-transparent black (premultiplied), clear, opaque red.
  PointerImage pointer{2, 2, {0xFFFFFFFF, 0x80000000, 0x00000000, 0xFFFF0000}};
  drawPointer(target.view(), pointer, 3, 3);  // only its top-left pixel lands
  drawPointer(target.view(), pointer, 0, 0);
  EXPECT_EQ(target.words[0] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_NEAR(static_cast<int>(target.words[1] & 0xFF), 0x7F, 1);  // blue halved
  EXPECT_EQ(target.words[4] & 0xFFFFFF, 0x0000FFu);                 // clear leaves blue
  EXPECT_EQ(target.words[5] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(target.words[15] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(target.words[14] & 0xFFFFFF, 0x0000FFu);
}

}  // namespace
}  // namespace kilvra::windowcontrol
