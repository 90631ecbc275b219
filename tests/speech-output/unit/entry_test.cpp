#include <gtest/gtest.h>

#include "speech-output/entry.h"
#include "speech-output/fake_synthesizer.h"

namespace kilvra::speech {
namespace {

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
