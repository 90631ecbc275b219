// The GNOME backend's own rules, apart from the shell: the window picture
// the extension hands over (PNG) as the capture logic wants it, and wheel
// steps from a scroll amount.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "window-control/gnome/capture.h"
#include "window-control/gnome/input.h"

namespace kilvra::windowcontrol {
namespace {

// A PNG of RGBA pixels, row by row.
std::vector<std::uint8_t> png(int width, int height, const std::vector<std::uint8_t>& rgba) {
  png_image image;
  // libpng's simplified API needs every field it is not given to be zero, the opaque pointer above
  // all, before the version and size go in.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer this call only works out the size; the second call writes into a buffer that
  // large and sets size to the bytes used, which the resize then keeps. A row stride of 0 means
  // rows packed at width * 4 bytes.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
  std::vector<std::uint8_t> bytes(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr));
  bytes.resize(size);
  return bytes;
}

TEST(GnomePicture, BecomesPremultipliedWordsWithRedGreenBlueLow) {
  // Opaque orange, half-transparent white, fully transparent green.
  auto bytes = png(3, 1, {255, 128, 0, 255, 255, 255, 255, 128, 0, 255, 0, 0});
  auto shot = decodePng(bytes, [](PixelSize) { return true; });
  ASSERT_TRUE(shot) << shot.failure().message;
  ASSERT_EQ(shot->pixels.width, 3);
  ASSERT_EQ(shot->pixels.height, 1);
  // Three pixels of four bytes each.
  EXPECT_EQ(shot->pixels.stride, 12);
  // The mask drops the top byte, so only the colour is compared: red in bits 16 to 23, blue
  // lowest.
  EXPECT_EQ(shot->pixels.pixels[0] & 0xFFFFFF, 0xFF8000u);
  // White at alpha 128 is scaled to 255 * 128 / 255 = 128, or 0x80 per channel; at alpha 0 the
  // green below vanishes altogether.
  EXPECT_EQ(shot->pixels.pixels[1] & 0xFFFFFF, 0x808080u);
  EXPECT_EQ(shot->pixels.pixels[2] & 0xFFFFFF, 0x000000u);
  EXPECT_FALSE(shot->pointer);
}

TEST(GnomePicture, IsAdmittedBeforeItsPixelsAreMadeAndRefusedWhenNot) {
  auto bytes = png(5, 4, std::vector<std::uint8_t>(5 * 4 * 4, 200));
  PixelSize asked;
  // Recording the size shows that the callback was asked with the picture's real dimensions, and
  // its false alone must fail a valid PNG.
  auto refused = decodePng(bytes, [&](PixelSize size) {
    asked = size;
    return false;
  });
  EXPECT_FALSE(refused);
  EXPECT_EQ(asked.width, 5);
  EXPECT_EQ(asked.height, 4);
}

TEST(GnomePicture, ThatIsNoPngFailsWithoutAsking) {
  bool asked = false;
  // No bytes, a signature cut off after four of its eight bytes, and zeros of a plausible length.
  const std::vector<std::uint8_t> cases[] = {{}, {0x89, 'P', 'N', 'G'}, std::vector<std::uint8_t>(100, 0)};
  for (const auto& bytes : cases) {
    // The assignment also returns true, so a failure here cannot come from a refusal.
    EXPECT_FALSE(decodePng(bytes, [&](PixelSize) { return asked = true; }));
  }
  EXPECT_FALSE(asked);
}

TEST(GnomeScroll, StepsAreFortyPixelsEachRoundedAndAtLeastOne) {
  // 59 / 40 = 1.475 gives 1 and 60 / 40 = 1.5 gives 2; -3 would round to 0 but still moves one
  // step in its own direction, while 0 stays 0.
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0, 0}, {1, 1}, {-3, -1}, {40, 1}, {59, 1}, {60, 2}, {120, 3}, {-120, -3}, {1200, 30}, {-1200, -30}};
  for (const auto& [delta, steps] : cases) EXPECT_EQ(wheelSteps(delta), steps) << delta;
}

TEST(GnomeKeys, ModifiersArePressedInTheirOrderAsLeftKeys) {
  // Command is named first, yet control's keyval is expected first: the order of the result does
  // not follow the order of the list.
  EXPECT_EQ(modifierKeyvals(Modifiers{Modifier::command, Modifier::control}),
            (std::vector<std::uint32_t>{0xffe3, 0xffeb}));
  EXPECT_EQ(keyvalOf(NamedKey::enter), 0xff0du);
  EXPECT_EQ(keyvalOf(NamedKey::forwardDelete), 0xffffu);
}

}  // namespace
}  // namespace kilvra::windowcontrol
