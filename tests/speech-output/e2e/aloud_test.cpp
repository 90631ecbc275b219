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

// Above the faint tail that ends a synthesized reply; what the null sink
// records while nothing plays is exact silence.
constexpr int sounding = 10;

// Seconds from the first to the last sample that is not silent.
double soundingSpan(const std::vector<std::int16_t>& samples, std::size_t from, double rate) {
  std::size_t first = samples.size(), last = 0;
  for (std::size_t i = from; i < samples.size(); ++i) {
    if (std::abs(int(samples[i])) <= sounding) continue;
    first = std::min(first, i);
    last = i;
  }
  return first < samples.size() ? double(last - first) / rate : 0.0;
}

TEST(SpeechOutputAloud, AReplyIsPlayedThroughTheSoundServerAndEndsWhenPlayedOut) {
  const std::string reply = R"({"text":"Hello. This reply is spoken aloud, every word of it."})";
  // The same reply rendered: how long it sounds when played whole.
  ChildProcess renderer(programLine({"--render"}));
  renderer.writeLine(reply);
  ASSERT_EQ(nextEvent(renderer), Json::parse(R"({"status":"speaking"})"));
  Rendering rendering = readRendering(renderer);
  ASSERT_EQ(rendering.ended, Json::parse(R"({"status":"ended"})"));
  ASSERT_FALSE(rendering.rates.empty());
  const double whole = soundingSpan(samplesOf(rendering.pcm), 0, rendering.rates[0]);
  ASSERT_GT(whole, 1.0);

  SoundServer server;
  ASSERT_TRUE(server.ready());
  server.startRecording();
  ASSERT_TRUE(waitUntil([&] { return !server.recorded().empty(); }));
  ChildProcess program(programLine(), clientOf(server));
  program.writeLine(reply);
  EXPECT_EQ(nextEvent(program), Json::parse(R"({"status":"speaking"})"));
  EXPECT_EQ(nextEvent(program), Json::parse(R"({"status":"ended"})"));
  std::size_t endedAt = server.recorded().size();
  EXPECT_EQ(program.wait(), 0);
  EXPECT_EQ(program.errorOutput(), "");
  // The ended event comes only once the sound has been played out: the
  // whole reply was heard (an early end that cuts the stream short loses its
  // tail), and all that is audible after it is what the recorder itself
  // still had on its way (a few tenths of a second), where an early "ended"
  // would leave the rest of the reply to come. Record on for a second and a
  // half to see.
  ASSERT_TRUE(waitUntil([&] { return server.recorded().size() > endedAt + recordingRate * 3 / 2; }));
  auto samples = server.recorded();
  std::size_t lastSound = 0;
  std::size_t loudSamples = 0;
  // The recording is exact silence until the reply plays.
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(int(samples[i])) > sounding) lastSound = i;
    loudSamples += std::abs(int(samples[i])) > audible;
  }
  EXPECT_GT(loudSamples, static_cast<std::size_t>(recordingRate / 10)) << "more than a click was played";
  EXPECT_GT(soundingSpan(samples, 0, recordingRate), whole - 0.05)
      << "the reply was not played whole: " << whole << " s long";
  constexpr std::size_t recorderDelay = recordingRate / 2;
  EXPECT_LT(lastSound, endedAt + recorderDelay)
      << "sound went on " << (double(lastSound) - double(endedAt)) / recordingRate << " s after \"ended\"";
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
