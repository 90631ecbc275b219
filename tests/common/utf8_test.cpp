/*
 * Holds the UTF-8 helpers to one table of good and bad byte strings, each listed with its expected
 * result under both replacement rules. The table drives replaceInvalid and isWellFormed, then the
 * JSON writer, which must agree with the maximalSubpart column. The remaining tests cover decoding
 * at an offset, decoding whole strings, and encoding followed by decoding.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include "common/output.h"

namespace kilvra::utf8 {
namespace {

// U+FFFD in UTF-8. It must stay above the table, whose initialisers use it: objects in one file
// are initialised in order of definition.
const std::string fffd = "\xEF\xBF\xBD";

// The byte fields are std::string because one entry holds a NUL, which a plain C string would end
// at.
struct Case {
  const char* what;
  std::string bytes;
  std::string eachByte;        // replaceInvalid(bytes, Replacement::eachByte)
  std::string maximalSubpart;  // replaceInvalid(bytes, Replacement::maximalSubpart)
};

// Bad input of every kind, and what each replacement rule makes of it.
const Case cases[] = {
    {"ASCII", "plain text", "plain text", "plain text"},
    {"two to four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x89", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x89",
     "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x89"},
    {"the edges of the code space", "\x7F\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\x7F\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
     "\x7F\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
    {"an embedded NUL is a character", std::string("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
    {"overlong two bytes", "\xC0\xAF", fffd + fffd, fffd + fffd},
    {"overlong three bytes", "\xE0\x80\xAF", fffd + fffd + fffd, fffd + fffd + fffd},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", fffd + fffd + fffd + fffd, fffd + fffd + fffd + fffd},
    {"high surrogate", "\xED\xA0\x80", fffd + fffd + fffd, fffd + fffd + fffd},
    {"low surrogate", "\xED\xBF\xBF", fffd + fffd + fffd, fffd + fffd + fffd},
    {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, fffd + fffd + fffd + fffd},
    {"five-byte lead", "\xF8\x88\x80\x80\x80", fffd + fffd + fffd + fffd + fffd, fffd + fffd + fffd + fffd + fffd},
    {"truncated, then text", "a\xE2\x82z", "a" + fffd + fffd + "z", "a" + fffd + "z"},
    {"truncated at the end", "end\xF0\x9F\x8E", "end" + fffd + fffd + fffd, "end" + fffd},
    {"lead before a lead", "\xC3\xC3\xA9", fffd + "\xC3\xA9", fffd + "\xC3\xA9"},
    {"stray continuation bytes", "\x80x\xBF\xBF", fffd + "x" + fffd + fffd, fffd + "x" + fffd + fffd},
    {"Latin-1 byte", "caf\xE9", "caf" + fffd, "caf" + fffd},
    {"never valid bytes", "\xFF\xFE", fffd + fffd, fffd + fffd},
};

TEST(Utf8, ReplacesEachKindOfBadInputByItsRule) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(replaceInvalid(c.bytes, Replacement::eachByte), c.eachByte);
    EXPECT_EQ(replaceInvalid(c.bytes, Replacement::maximalSubpart), c.maximalSubpart);
    // Replacing anything changes the bytes, so an entry is well formed exactly when its eachByte
    // column equals its input.
    EXPECT_EQ(isWellFormed(c.bytes), c.bytes == c.eachByte);
  }
}

// The event writer's replacement and maximalSubpart are one rule.
TEST(Utf8, MaximalSubpartIsWhatTheEventWriterDoes) {
  for (const auto& c : cases) {
    if (c.bytes.find('\0') != std::string::npos) continue;  // the writer escapes it
    SCOPED_TRACE(c.what);
    // Comparing with the bare text in quotes works only while no other entry contains a character
    // JSON must escape, such as a quote or backslash.
    EXPECT_EQ(compactJson(Json(c.bytes)), "\"" + c.maximalSubpart + "\"");
  }
}

TEST(Utf8, DecodesCodePointsAndReportsWhereTheyAreBad) {
  EXPECT_EQ(codePoints("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\x89", Replacement::eachByte), U"a\u00E9\u20AC\U0001F389");
  // E2 82 begins a three-byte sequence that z cuts short: eachByte gives one U+FFFD for each of
  // the two bytes, maximalSubpart one for the pair.
  EXPECT_EQ(codePoints("a\xE2\x82z", Replacement::eachByte), U"a\uFFFD\uFFFDz");
  EXPECT_EQ(codePoints("a\xE2\x82z", Replacement::maximalSubpart), U"a\uFFFDz");

  // Offset 1 skips the x and lands on the lead byte F0; the length counts only the sequence, not
  // the offset.
  auto decoded = decodeAt("x\xF0\x9F\x8E\x89", 1);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->codePoint, U'\U0001F389');
  EXPECT_EQ(decoded->length, 4u);
  EXPECT_FALSE(decodeAt("x\xF0\x9F\x8E", 1));
  EXPECT_FALSE(decodeAt("\xED\xA0\x80", 0));
  EXPECT_FALSE(decodeAt("\x80", 0));
}

TEST(Utf8, EncodesEveryLengthAndReadsItBack) {
  // Both sides of each change in encoded length: 7F and 80 for one and two bytes, 7FF and 800 for
  // two and three, then 10000 and 10FFFF as the ends of the four-byte range.
  for (char32_t codePoint : {U'\0', U'A', U'\u007F', U'\u0080', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000',
                             U'\U0010FFFF'}) {
    std::string text;
    append(text, codePoint);
    auto decoded = decodeAt(text, 0);
    ASSERT_TRUE(decoded) << static_cast<std::uint32_t>(codePoint);
    EXPECT_EQ(decoded->codePoint, codePoint);
    // The text started empty, so equal lengths show that append wrote one sequence and nothing
    // after it.
    EXPECT_EQ(decoded->length, text.size());
  }
}

}  // namespace
}  // namespace kilvra::utf8
