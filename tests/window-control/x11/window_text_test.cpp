#include "window-control/x11/window_text.h"

#include <gtest/gtest.h>

namespace kilvra::windowcontrol {
namespace {

TEST(TitleText, DecodesEachEncodingIntoValidUtf8) {
  int conversions = 0;
  auto converter = [&](std::optional<std::string> answer) {
    return [&conversions, answer](std::string_view) {
      ++conversions;
      return answer;
    };
  };
  struct Case {
    TitleEncoding encoding;
    std::string bytes;
    std::optional<std::string> converted;  // what the X library would hand back
    std::string title;
    int conversions;
  };
  const Case cases[] = {
      {TitleEncoding::utf8, std::string("Caf\xc3\xa9\0\0", 7), std::nullopt, "Caf\xc3\xa9", 0},
      {TitleEncoding::utf8, "a\xff", std::nullopt, "a\xef\xbf\xbd", 0},
      {TitleEncoding::latin1, "Caf\xe9", std::nullopt, "Caf\xc3\xa9", 0},
      // Compound text without designations is ISO 8859-1 and never converted.
      {TitleEncoding::compoundText, "Caf\xe9", "unused", "Caf\xc3\xa9", 0},
      {TitleEncoding::compoundText, "\x1b-A\xe9", "\xc3\xa9", "\xc3\xa9", 1},
      // Whatever the converter hands back is made valid; a failed conversion falls back to ISO 8859-1.
      {TitleEncoding::compoundText, "\x1b%G", "\xc3", "\xef\xbf\xbd", 1},
      {TitleEncoding::compoundText, "\x1b\xe9", std::nullopt, "\x1b\xc3\xa9", 1},
  };
  for (const auto& c : cases) {
    conversions = 0;
    EXPECT_EQ(titleText(c.encoding, c.bytes, converter(c.converted)), c.title) << c.bytes;
    EXPECT_EQ(conversions, c.conversions) << c.bytes;
  }
}

TEST(WindowText, InvalidUtf8IsReplacedAndLatin1Converted) {
  EXPECT_EQ(validUtf8("Gr\xc3\xbc\xc3\x9f \xe2\x9c\x93 \xf0\x9f\x98\x80"), "Gr\xc3\xbc\xc3\x9f \xe2\x9c\x93 \xf0\x9f\x98\x80");
  EXPECT_EQ(validUtf8(std::string("ab\0\0", 4)), "ab");
  EXPECT_EQ(validUtf8("a\xff" "b"), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(validUtf8("\xc3"), "\xef\xbf\xbd");              // cut short
  EXPECT_EQ(validUtf8("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");  // overlong
  EXPECT_EQ(validUtf8("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");  // surrogate
  EXPECT_EQ(latin1ToUtf8("caf\xe9"), "caf\xc3\xa9");
}

}  // namespace
}  // namespace kilvra::windowcontrol
