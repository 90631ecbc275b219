/*
 * Checks which lines readObjectLine takes as a JSON object and which it refuses. Each text is
 * wrapped in a LineSplitter::Line, as the splitter would hand it over, and passed in with a byte
 * limit; a result that tests false means refusal.
 */
#include "common/json_line.h"

#include <gtest/gtest.h>

namespace kilvra {
namespace {

constexpr std::size_t limit = 64;

// The over-limit flag stays false even for the text of limit + 1 bytes below, so that refusal has
// to come from the length itself.
LineSplitter::Line line(std::string text) { return LineSplitter::Line{std::move(text), false}; }

TEST(ReadObjectLine, RefusesEveryLineThatIsNotOneJsonObject) {
  const char* const refused[] = {
      "",                                  // an empty line is not JSON
      "   ",                               //
      "[1,2]",                             // an array
      "\"permissions\"",                   // a lone string
      "null",                              //
      "42",                                //
      "{\"operation\":\"permissions\"",    // cut off
      "{} {}",                             // two values
      "{\"id\":\"\xC3\x28\"}",             // invalid UTF-8 inside a string
      "\xFF{}",                            // invalid UTF-8 outside one
      "{\"id\":\"\\ud800\"}",              // a lone surrogate escape
  };
  for (const char* text : refused) EXPECT_FALSE(readObjectLine(line(text), limit)) << text;
  EXPECT_FALSE(readObjectLine(LineSplitter::Line{"", true}, limit)) << "over the limit";
}

TEST(ReadObjectLine, AcceptsAnObjectUpToTheLimitAndNoLonger) {
  auto padded = [](std::size_t length) {
    std::string prefix = "{\"operation\":\"permissions\",\"pad\":\"";
    // The 2 is the closing quote and brace. The prefix has 34 bytes, so a length of 64 takes 28
    // x's; a length under 36 would wrap around.
    return prefix + std::string(length - prefix.size() - 2, 'x') + "\"}";
  };
  auto accepted = readObjectLine(line(padded(limit)), limit);
  ASSERT_TRUE(accepted);
  EXPECT_EQ((*accepted)["operation"], "permissions");
  EXPECT_FALSE(readObjectLine(line(padded(limit + 1)), limit));
  EXPECT_TRUE(readObjectLine(line("{\"id\":\"\xE2\x9C\x93\",\"x\":[1,{}]}"), limit));
  EXPECT_TRUE(readObjectLine(line("{}"), limit)) << "an empty object is still an object";
}

}  // namespace
}  // namespace kilvra
