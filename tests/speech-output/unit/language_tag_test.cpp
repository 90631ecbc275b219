#include <gtest/gtest.h>

#include "speech-output/entry.h"
#include "speech-output/fake_synthesizer.h"
#include "speech-output/language_tag.h"

namespace kilvra::speech {
namespace {

TEST(Bcp47Tag, GivesEspeakLanguageNamesTheirStandardForm) {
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

TEST(Modes, CheckWinsOverVoicesAndUnknownArgumentsAreIgnored) {
  EXPECT_EQ(modeOf({"--voices", "--check"}), Mode::check);
  EXPECT_EQ(modeOf({"--render", "--voices"}), Mode::voices);
  EXPECT_EQ(modeOf({"--render", "--whatever", "--CHECK"}), Mode::reply);
  EXPECT_EQ(modeOf({}), Mode::reply);
  EXPECT_TRUE(renderRequested({"x", "--render"}));
  EXPECT_FALSE(renderRequested({"--render=1"}));
}

TEST(VoiceList, HasOneEntryPerVoiceInTheSynthesizersOrder) {
  FakeSynthesizer synthesizer;
  EXPECT_EQ(voiceListEvent(synthesizer), (Json{{"voices", Json::array()}}));
  synthesizer.voices = {{"b", "Bee", "fr-FR"}, {"a", "Ay", "en-US"}};
  EXPECT_EQ(voiceListEvent(synthesizer),
            Json::parse(R"({"voices":[{"id":"b","name":"Bee","language":"fr-FR"},{"id":"a","name":"Ay","language":"en-US"}]})"));
}

}  // namespace
}  // namespace kilvra::speech
