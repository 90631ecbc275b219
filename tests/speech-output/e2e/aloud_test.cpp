#include <gtest/gtest.h>

#include "tests/speech-output/e2e/program.h"
#include "tests/speech-output/e2e/sound_server.h"
#include "tests/support/xvfb.h"

namespace kilvra::speech {
namespace {

using testing::waitUntil;

constexpr int recordingRate = 16000;
constexpr int audible = 2000;

ChildProcess::Options clientOf(const SoundServer& server) {
  ChildProcess::Options options;
  options.environment = server.environment();
  return options;
}

TEST(SpeechOutputAloud, AReplyIsPlayedThroughTheSoundServerAndEndsWhenPlayedOut) {
  SoundServer server;
  ASSERT_TRUE(server.ready());
  server.startRecording();
  ASSERT_TRUE(waitUntil([&] { return !server.recorded().empty(); }));
  ChildProcess program(programLine(), clientOf(server));
  program.writeLine(R"({"text":"Hello. This reply is spoken aloud."})");
  EXPECT_EQ(nextEvent(program), Json::parse(R"({"status":"speaking"})"));
  std::size_t startedAt = server.recorded().size();
  EXPECT_EQ(nextEvent(program), Json::parse(R"({"status":"ended"})"));
  std::size_t endedAt = server.recorded().size();
  EXPECT_EQ(program.wait(), 0);
  EXPECT_EQ(program.errorOutput(), "");
  // The ended event comes only once the sound has been played out: all that
  // is audible after it is what the recorder itself still had on its way
  // (a few tenths of a second), where an early "ended" would leave most of
  // the reply to come. Record on for a second and a half to see.
  ASSERT_TRUE(waitUntil([&] { return server.recorded().size() > endedAt + recordingRate * 3 / 2; }));
  auto samples = server.recorded();
  std::size_t lastLoud = 0;
  std::size_t loudSamples = 0;
  for (std::size_t i = startedAt; i < samples.size(); ++i) {
    if (std::abs(int(samples[i])) <= audible) continue;
    lastLoud = i;
    ++loudSamples;
  }
  EXPECT_GT(loudSamples, static_cast<std::size_t>(recordingRate / 10)) << "more than a click was played";
  constexpr std::size_t recorderDelay = recordingRate / 2;
  EXPECT_LT(lastLoud, endedAt + recorderDelay)
      << "sound went on " << (double(lastLoud) - double(endedAt)) / recordingRate << " s after \"ended\"";
}

TEST(SpeechOutputAloud, StopSilencesTheReplyAtOnce) {
  SoundServer server;
  ASSERT_TRUE(server.ready());
  server.startRecording();
  ASSERT_TRUE(waitUntil([&] { return !server.recorded().empty(); }));
  std::string text;
  for (int i = 0; i < 20; ++i) text += "This long reply keeps on talking for quite a while. ";
  ChildProcess program(programLine(), clientOf(server));
  program.writeLine(Json{{"text", text}}.dump());
  EXPECT_EQ(nextEvent(program), Json::parse(R"({"status":"speaking"})"));
  std::size_t startedAt = server.recorded().size();
  ASSERT_TRUE(waitUntil([&] {
    auto samples = server.recorded();
    return loudest(samples, startedAt, samples.size()) > audible;
  })) << "the reply became audible";
  program.writeLine("stop");
  EXPECT_EQ(nextEvent(program), Json::parse(R"({"status":"ended"})"));
  std::size_t stoppedAt = server.recorded().size();
  EXPECT_EQ(program.wait(), 0);
  EXPECT_EQ(program.remainingOutput(), "");
  EXPECT_EQ(program.errorOutput(), "");
  // Allowing six tenths of a second for what was already on its way to the
  // sink and for the recorder's own delay, the next second is quiet, where
  // the reply would have gone on talking for a minute.
  ASSERT_TRUE(waitUntil([&] { return server.recorded().size() > stoppedAt + recordingRate * 8 / 5; }));
  auto samples = server.recorded();
  std::size_t quietFrom = stoppedAt + recordingRate * 3 / 5;
  EXPECT_LT(loudest(samples, quietFrom, samples.size()), 100);
}

TEST(SpeechOutputAloud, AnUnreachableSoundServerIsReportedNotSpoken) {
  NoSoundServer nowhere;
  ChildProcess::Options options;
  options.environment = nowhere.environment();
  ChildProcess program(programLine(), options);
  program.writeLine(R"({"text":"Nobody will hear this."})");
  EXPECT_EQ(nextEvent(program), Json::parse(R"({"status":"speaking"})"));
  EXPECT_EQ(nextEvent(program), (Json{{"status", "ended"},
                                      {"problem", "Speech could not be played. Check your sound output and try again."}}));
  EXPECT_EQ(program.wait(), 0);
  EXPECT_EQ(program.errorOutput(), "");
}

TEST(SpeechOutputAloud, AServerWithoutARealSinkIsReportedNotSpoken) {
  for (auto sinks : {SoundServer::Sinks::autoNullOnly, SoundServer::Sinks::none}) {
    SCOPED_TRACE(sinks == SoundServer::Sinks::none ? "no sink" : "auto_null only");
    SoundServer server(sinks);
    ASSERT_TRUE(server.ready());
    ChildProcess program(programLine(), clientOf(server));
    program.writeLine(R"({"text":"Nobody will hear this."})");
    EXPECT_EQ(nextEvent(program), Json::parse(R"({"status":"speaking"})"));
    EXPECT_EQ(nextEvent(program)["problem"], "Speech could not be played. Check your sound output and try again.");
    EXPECT_EQ(program.wait(), 0);
    EXPECT_EQ(program.errorOutput(), "");
  }
}

}  // namespace
}  // namespace kilvra::speech
