#include "window-control/window_text.h"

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

}  // namespace
}  // namespace kilvra::windowcontrol
