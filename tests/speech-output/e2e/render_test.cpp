#include <gtest/gtest.h>

#include "tests/speech-output/e2e/program.h"

namespace kilvra::speech {
namespace {

struct Voiced {
  const char* voice;  // empty: the default voice
  const char* text;
  double rate;
};

// Renders `text` and checks what a host would: speaking, audio that is not
// silent at one stated rate with a length that fits the text, then ended.
void expectRendered(const Voiced& voiced) {
  SCOPED_TRACE(*voiced.voice ? voiced.voice : "the default voice");
  ChildProcess program(programLine({"--render"}));
  Json request{{"text", voiced.text}};
  if (*voiced.voice) request["voice"] = voiced.voice;
  program.writeLine(request.dump());
  EXPECT_EQ(nextEvent(program), Json::parse(R"({"status":"speaking"})"));
  Rendering rendering = readRendering(program);
  EXPECT_EQ(rendering.ended, Json::parse(R"({"status":"ended"})"));
  EXPECT_EQ(program.wait(), 0);
  EXPECT_EQ(program.remainingOutput(), "");
  EXPECT_EQ(program.errorOutput(), "");
  ASSERT_FALSE(rendering.rates.empty());
  for (double rate : rendering.rates) EXPECT_EQ(rate, voiced.rate);
  auto samples = samplesOf(rendering.pcm);
  int peak = 0;
  for (auto s : samples) peak = std::max(peak, std::abs(int(s)));
  EXPECT_GT(peak, 3000) << "the audio is not silent";
  // Ten words take a speaker somewhere between one and a half and eight seconds.
  double seconds = static_cast<double>(samples.size()) / voiced.rate;
  EXPECT_GT(seconds, 1.5);
  EXPECT_LT(seconds, 8.0);
}

TEST(SpeechOutputRendering, EachEngineRendersTheReplyAtItsOwnRate) {
  const Voiced voices[] = {
      {"", "This is a short reply from the desktop helper, thank you.", 16000},
      {"flite:kal", "This is a short reply from the desktop helper, thank you.", 8000},
      {"espeak-ng:roa/fr", "Ceci est une courte réponse de l'assistant, merci beaucoup.", 22050},
  };
  for (const Voiced& voiced : voices) expectRendered(voiced);
}

// The whole reply of `request`, rendered; ended must be the plain ended event.
std::vector<std::uint8_t> renderedWhole(const Json& request) {
  ChildProcess program(programLine({"--render"}));
  program.writeLine(request.dump());
  EXPECT_EQ(nextEvent(program), Json::parse(R"({"status":"speaking"})"));
  Rendering rendering = readRendering(program);
  EXPECT_EQ(rendering.ended, Json::parse(R"({"status":"ended"})"));
  EXPECT_EQ(program.wait(), 0);
  EXPECT_EQ(program.errorOutput(), "");
  return rendering.pcm;
}

// The engines read C strings: a NUL in the text must not cut the reply
// short there. It is read as a space, so the reply sounds exactly as the
// same text with a space in its place.
TEST(SpeechOutputRendering, ANulInTheTextIsReadAsASpaceAndTheWholeTextIsSpoken) {
  const std::string before = "First part of the reply.";
  const std::string after = " And the second part, which must be heard as well.";
  for (const char* voice : {"flite:slt", "espeak-ng:gmw/en-US"}) {
    SCOPED_TRACE(voice);
    auto withNul = renderedWhole(Json{{"text", before + std::string(1, '\0') + after}, {"voice", voice}});
    auto withSpace = renderedWhole(Json{{"text", before + " " + after}, {"voice", voice}});
    auto firstPartOnly = renderedWhole(Json{{"text", before}, {"voice", voice}});
    ASSERT_FALSE(withSpace.empty());
    EXPECT_GT(withNul.size(), firstPartOnly.size() * 3 / 2) << "the text after the NUL was not spoken";
    EXPECT_TRUE(withNul == withSpace) << withNul.size() << " bytes with the NUL, " << withSpace.size()
                                      << " with a space";
  }
}

TEST(SpeechOutputRendering, StopInTheMiddleEndsAtOnceWithNothingAfter) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "This sentence is one of many in a very long reply. ";
  ChildProcess program(programLine({"--render"}));
  program.writeLine(Json{{"text", text}}.dump());
  EXPECT_EQ(nextEvent(program), Json::parse(R"({"status":"speaking"})"));
  Json first = nextEvent(program);
  ASSERT_TRUE(first.contains("audio")) << first;
  program.writeLine("stop");
  Rendering rest = readRendering(program);
  EXPECT_EQ(rest.ended, Json::parse(R"({"status":"ended"})"));
  EXPECT_EQ(program.wait(), 0);
  EXPECT_EQ(program.remainingOutput(), "");
  EXPECT_EQ(program.errorOutput(), "");
  // The whole text would be minutes of audio; the stop cut it short.
  EXPECT_LT(rest.pcm.size(), 16000u * 2 * 60);
}

TEST(SpeechOutputRendering, EndOfInputStopsARendering) {
  // About five minutes of speech, were it rendered whole.
  std::string text;
  for (int i = 0; i < 150; ++i) text += "Another sentence of a long reply. ";
  ChildProcess program(programLine({"--render"}));
  program.writeLine(Json{{"text", text}}.dump());
  EXPECT_EQ(nextEvent(program), Json::parse(R"({"status":"speaking"})"));
  program.closeInput();
  Rendering rest = readRendering(program);
  EXPECT_EQ(rest.ended, Json::parse(R"({"status":"ended"})"));
  EXPECT_EQ(program.wait(), 0);
  EXPECT_EQ(program.remainingOutput(), "");
  EXPECT_EQ(program.errorOutput(), "");
  // What was already rendered may still come, but not the whole reply.
  EXPECT_LT(rest.pcm.size(), 16000u * 2 * 60) << "end of input did not cut the rendering short";
}

// A host that stops reading: the writes fail, and the program still ends
// with status 0 (not killed by the broken pipe) once its reply is over.
TEST(SpeechOutputRendering, AHostThatStopsReadingStillSeesStatusZero) {
  struct Case {
    const char* label;
    bool closeInputToo;
    int sentences;
  };
  for (const Case& c : {Case{"short reply runs out", false, 2}, Case{"long reply ended by end of input", true, 150}}) {
    SCOPED_TRACE(c.label);
    std::string text;
    for (int i = 0; i < c.sentences; ++i) text += "Another sentence of a reply. ";
    ChildProcess program(programLine({"--render"}));
    program.writeLine(Json{{"text", text}}.dump());
    EXPECT_EQ(nextEvent(program), Json::parse(R"({"status":"speaking"})"));
    program.closeOutput();
    if (c.closeInputToo) program.closeInput();
    EXPECT_EQ(program.wait(30s), 0);
    EXPECT_EQ(program.errorOutput(), "");
  }
}

}  // namespace
}  // namespace kilvra::speech

namespace kilvra::speech {
namespace {

TEST(SpeechOutputRendering, AReplyBeyondTheAudioCapEndsAsTooLong) {
  // About eight and a half minutes of espeak-ng speech at 22,050 Hz: more
  // than the 16,000,000 bytes one reply may deliver.
  std::string text;
  while (text.size() + 40 <= 8192) text += "Another long sentence, with many words. ";
  ChildProcess program(programLine({"--render"}));
  program.writeLine(Json{{"text", text}, {"voice", "espeak-ng:gmw/en-US"}}.dump());
  EXPECT_EQ(nextEvent(program), Json::parse(R"({"status":"speaking"})"));
  Rendering rendering = readRendering(program);
  EXPECT_EQ(rendering.ended, (Json{{"status", "ended"}, {"problem", "Spoken reply is too long."}}));
  EXPECT_LE(rendering.pcm.size(), 16'000'000u);
  EXPECT_GT(rendering.pcm.size(), 15'000'000u);
  EXPECT_EQ(program.wait(), 0);
  EXPECT_EQ(program.remainingOutput(), "");
  EXPECT_EQ(program.errorOutput(), "");
}

}  // namespace
}  // namespace kilvra::speech
