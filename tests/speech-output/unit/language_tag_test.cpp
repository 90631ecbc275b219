/*
 * Checks bcp47Tag against a table of language names and the tags expected for them.
 */
#include <gtest/gtest.h>

#include "speech-output/language_tag.h"

namespace kilvra::speech {
namespace {

TEST(Bcp47Tag, GivesEspeakLanguageNamesTheirStandardForm) {
  // A BCP 47 variant that starts with a letter needs five to eight characters: "scotland" stays as
  // it is, while "nyc" moves behind the private-use "x".
  const std::pair<const char*, const char*> cases[] = {
      {"en-gb", "en-GB"},
      {"en-us", "en-US"},
      {"af", "af"},
      {"es-419", "es-419"},
      {"cmn-latn-pinyin", "cmn-Latn-pinyin"},
      {"en-gb-scotland", "en-GB-scotland"},
      {"en-gb-x-rp", "en-GB-x-rp"},
      {"en-us-nyc", "en-US-x-nyc"},
      {"zh-yue", "zh-yue"},
      {"hy-arevmda", "hy-arevmda"},
      {"", "und"},
  };
  for (auto [language, tag] : cases) EXPECT_EQ(bcp47Tag(language), tag) << language;
}

}  // namespace
}  // namespace kilvra::speech
