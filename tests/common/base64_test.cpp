/*
 * Pins the Base64 codec to one text per byte sequence: encoding and decoding undo each other, and
 * the decoder refuses every listed text that strays from the form the encoder writes.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

namespace kilvra {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesTheRfcVectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto [plain, encoded] : vectors) {
    EXPECT_EQ(base64Encode(bytesOf(plain)), encoded) << plain;
    auto decoded = base64Decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(*decoded, bytesOf(plain));
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  // 37 is one more than a multiple of three, so the lengths 0, 37 and 74 end in no padding, two
  // pad characters and one, and the cycle repeats.
  for (std::size_t length = 0; length <= all.size(); length += 37) {
    std::vector<std::uint8_t> part(all.begin(), all.begin() + static_cast<long>(length));
    EXPECT_EQ(base64Decode(base64Encode(part)), part) << length << " bytes";
  }
}

TEST(Base64, RefusesAnythingButStrictForm) {
  // Covers missing, misplaced and surplus padding, white space even at the very end, and the two
  // characters of the URL-safe alphabet.
  for (const char* bad : {"Zg", "Zg=", "Zm9v\n", "Zm 9v", "Zg==Zg==", "Z===", "=Zm9", "Zm9-", "Zm9_", "Zm9v=", "Zm\r\n9v"}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
}

// In "Zh==" the h stands for 33, binary 100001, of which only the top two bits belong to the byte;
// "Zg==" has 100000 and is the accepted form.
TEST(Base64, RefusesNonZeroPadBits) {
  // Each of these differs from the canonical text only in bits that padding
  // drops, so accepting it would give two texts for the same bytes.
  for (const char* bad : {"AAB=", "Zh==", "Zg+=", "Zm9=", "Zm+=", "Zm9vYh=="}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
  for (const char* good : {"AAA=", "AA==", "Zg==", "Zm8=", "Zm9vYg=="}) {
    auto decoded = base64Decode(good);
    ASSERT_TRUE(decoded) << good;
    EXPECT_EQ(base64Encode(*decoded), good);
  }
}

}  // namespace
}  // namespace kilvra
