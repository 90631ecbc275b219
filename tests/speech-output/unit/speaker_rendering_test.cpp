/*
 * Follows rendered audio from float samples through pcmSample and convertBuffer to the audio
 * events a Speaker writes. RenderingTest sends its request in SetUp, so "speaking" is already the
 * first line when a test body starts. The tests then act as the synthesizer: they pass buffers to
 * its callback and run the queue, where the events are written. A PCM buffer without frames marks
 * the end of the audio.
 */
#include <cmath>
#include <limits>

#include "common/base64.h"
#include "speech-output/pcm.h"
#include "tests/speech-output/unit/messages.h"
#include "tests/speech-output/unit/speaker_fixture.h"

namespace kilvra::speech {
namespace {

using namespace std::chrono_literals;

TEST(PcmSample, ScalesClampsAndTruncatesTowardZero) {
  const float infinity = std::numeric_limits<float>::infinity();
  // Samples are scaled by 32767, clamped, then truncated: 0.5 gives 16383.5 and so 16383. -1.00003
  // gives about -32767.98, which truncates to -32767, while -1.0001 gives about -32770.3 and is
  // clamped to -32768. NaN ends up at the upper limit.
  const std::pair<float, std::int16_t> cases[] = {
      {0.0f, 0},           {1.0f, 32767},      {-1.0f, -32767},    {0.5f, 16383},
      {-0.5f, -16383},     {2.0f, 32767},      {-2.0f, -32768},    {std::nanf(""), 32767},
      {infinity, 32767},   {-infinity, -32768}, {1e-6f, 0},        {-1.00003f, -32767}, {-1.0001f, -32768},
  };
  for (auto [sample, expected] : cases) EXPECT_EQ(pcmSample(sample), expected) << sample;
}

// A buffer whose channels live as long as the test needs them.
struct OwnedBuffer {
  std::vector<std::vector<float>> channels;
  AudioBuffer buffer;

  OwnedBuffer(std::vector<std::vector<float>> samples, double rate) : channels(std::move(samples)) {
    // The first channel alone sets the frame count; with no channels it is 0.
    buffer.frameLength = channels.empty() ? 0 : static_cast<std::uint32_t>(channels[0].size());
    for (const auto& channel : channels) buffer.floatChannelData.emplace_back(channel);
    buffer.sampleRate = rate;
  }
  // Passed straight to deliver(), the temporary lives until that call returns, which covers both
  // the callback and the queue run.
  static OwnedBuffer frames(std::size_t count, double rate, float value = 0.25f) {
    return OwnedBuffer({std::vector<float>(count, value)}, rate);
  }
};

// Claims frames but has no float channel data, which is what convertBuffer answers with
// UnsupportedFormat.
AudioBuffer integerBuffer(std::uint32_t frames) {
  AudioBuffer buffer;
  buffer.frameLength = frames;
  buffer.sampleRate = 22050;
  return buffer;
}

TEST(ConvertBuffer, TakesTheFirstChannelAsLittleEndianBytes) {
  // The second channel differs in each sample, so mixing or interleaving the channels would change
  // the bytes.
  OwnedBuffer stereo({{0.5f, -1.0f, 1.0f}, {0.9f, 0.9f, 0.9f}}, 48000);
  auto outcome = convertBuffer(stereo.buffer);
  auto* audio = std::get_if<ConvertedAudio>(&outcome);
  ASSERT_TRUE(audio);
  // 16383 = 0x3FFF, -32767 = 0x8001, 32767 = 0x7FFF
  EXPECT_EQ(audio->bytes, (std::vector<std::uint8_t>{0xFF, 0x3F, 0x01, 0x80, 0xFF, 0x7F}));
  EXPECT_EQ(audio->sampleRate, 48000);

  AudioBuffer notPcm = stereo.buffer;
  notPcm.pcm = false;
  EXPECT_TRUE(std::holds_alternative<IgnoredBuffer>(convertBuffer(notPcm)));
  EXPECT_TRUE(std::holds_alternative<EndOfAudio>(convertBuffer(OwnedBuffer::frames(0, 16000).buffer)));
  EXPECT_TRUE(std::holds_alternative<UnsupportedFormat>(convertBuffer(integerBuffer(10))));
}

class RenderingTest : public SpeakerTest {
 public:
  void SetUp() override {
    make(/*rendering=*/true);
    send(R"({"text":"Hello."})");
    // A rendered request is recorded in written and a played one in spoken, so these checks prove
    // that the reply took the rendering path.
    ASSERT_EQ(synthesizer.written.size(), 1u);
    ASSERT_TRUE(synthesizer.spoken.empty());
  }

  // What the synthesizer's thread does: call back, then the main queue runs.
  void deliver(const AudioBuffer& buffer) {
    synthesizer.callback(buffer);
    queue.runPending();
  }

  std::vector<Json> audioEvents() const {
    std::vector<Json> result;
    for (const Json& event : events()) {
      if (event.contains("audio")) result.push_back(event);
    }
    return result;
  }

  static std::size_t pcmBytes(const Json& event) {
    // Text that does not decode counts as 0 bytes, so a size check fails instead of reading an
    // empty result.
    auto decoded = base64Decode(event["audio"].get<std::string>());
    return decoded ? decoded->size() : 0;
  }
};

TEST_F(RenderingTest, ANormalRenderingIsSpeakingThenAudioThenEnded) {
  deliver(OwnedBuffer({{0.5f, -0.5f}}, 16000).buffer);
  synthesizer.delegate->speechSynthesizerDidFinish();  // ignored while rendering
  queue.runPending();
  // Speaking and one audio event: the finish notification added nothing. The empty buffer below is
  // what ends a rendering.
  EXPECT_EQ(lines.size(), 2u);
  deliver(OwnedBuffer::frames(0, 16000).buffer);
  auto all = events();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], speaking());
  EXPECT_EQ(all[1], (Json{{"audio", base64Encode(std::vector<std::uint8_t>{0xFF, 0x3F, 0x01, 0xC0})},
                          {"sampleRate", 16000},
                          {"encoding", "pcm_s16le"},
                          {"channels", 1}}));
  EXPECT_EQ(all[2], ended());
  EXPECT_EQ(exits, 1);
}

TEST_F(RenderingTest, LongBuffersAreCutIntoChunksAndEachKeepsItsOwnRate) {
  // 20000 frames are 40000 bytes, cut into 32768 and 7232. The 16384 frames below fill one chunk
  // exactly, with no empty chunk after it.
  deliver(OwnedBuffer::frames(20000, 22050).buffer);
  deliver(OwnedBuffer::frames(16384, 8000).buffer);
  deliver(OwnedBuffer::frames(1, 44100.5).buffer);
  auto audio = audioEvents();
  ASSERT_EQ(audio.size(), 4u);
  EXPECT_EQ(pcmBytes(audio[0]), 32768u);
  EXPECT_EQ(pcmBytes(audio[1]), 7232u);
  EXPECT_EQ(pcmBytes(audio[2]), 32768u);
  EXPECT_EQ(pcmBytes(audio[3]), 2u);
  EXPECT_EQ(audio[0]["sampleRate"], 22050);
  EXPECT_EQ(audio[1]["sampleRate"], 22050);
  EXPECT_EQ(audio[2]["sampleRate"], 8000);
  EXPECT_EQ(audio[3]["sampleRate"], 44100.5);
  EXPECT_EQ(speaker->emittedBytes(), 40000 + 32768 + 2);
}

TEST_F(RenderingTest, AnEmptyFirstBufferMeansTheVoiceProducedNothing) {
  // The same empty buffer that ends a reply normally after audio is a problem when no audio came
  // before it.
  deliver(OwnedBuffer::frames(0, 16000).buffer);
  EXPECT_EQ(events(), (std::vector<Json>{speaking(), ended(messages::noAudio)}));
}

TEST_F(RenderingTest, IntegerSamplesEndTheReplyAfterTheAudioBeforeThem) {
  deliver(OwnedBuffer::frames(10, 16000).buffer);
  deliver(integerBuffer(10));
  // Arrives after the ended event, so it must not add a fourth line.
  deliver(OwnedBuffer::frames(10, 16000).buffer);
  auto all = events();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(all[1].contains("audio"));
  EXPECT_EQ(all[2], ended(messages::unsupportedFormat));
}

TEST_F(RenderingTest, IntegerSamplesFirstEndWithoutAudio) {
  deliver(integerBuffer(10));
  EXPECT_EQ(events(), (std::vector<Json>{speaking(), ended(messages::unsupportedFormat)}));
}

TEST_F(RenderingTest, BuffersThatAreNotPcmAreIgnored) {
  AudioBuffer other = OwnedBuffer::frames(0, 16000).buffer;
  // With no frames it would otherwise count as the end of the audio, so this also checks that the
  // pcm flag is tested before the frame count.
  other.pcm = false;
  deliver(other);
  EXPECT_EQ(queue.pendingJobs(), 0u);
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(RenderingTest, TheTotalMayReachTheCapButNotPassIt) {
  // 7 buffers of 1,142,857 frames are 15,999,998 bytes; one more frame reaches the cap exactly.
  for (int i = 0; i < 7; ++i) deliver(OwnedBuffer::frames(1'142'857, 24000).buffer);
  deliver(OwnedBuffer::frames(1, 24000).buffer);
  EXPECT_EQ(speaker->emittedBytes(), emittedBytesLimit);
  EXPECT_EQ(exits, 0);
  // All lines but the speaking event, counted before the buffer that crosses the cap.
  std::size_t audioLines = lines.size() - 1;
  // This frame would bring the total to 16,000,002 bytes.
  deliver(OwnedBuffer::frames(1, 24000).buffer);
  EXPECT_EQ(lastEvent(), ended(messages::tooLong));
  EXPECT_EQ(lines.size(), 1 + audioLines + 1) << "nothing of the buffer that crossed the cap is sent";
  std::size_t sent = 0;
  for (const Json& event : audioEvents()) sent += pcmBytes(event);
  EXPECT_EQ(sent, static_cast<std::size_t>(emittedBytesLimit));
}

TEST_F(RenderingTest, AudioWaitingOnTheMainQueueAfterStopIsNeverWritten) {
  // The jobs run in the order they were queued: the first audio is written, the stop ends the
  // reply, and the later buffers and the cancel find it over. The temporary buffers are gone by
  // then, so no queued job may depend on them.
  synthesizer.callback(OwnedBuffer::frames(100, 16000).buffer);
  queue.post([this] { handleInputLine(inputHandlers(*speaker), {"stop", false}); });
  synthesizer.callback(OwnedBuffer::frames(100, 16000).buffer);
  synthesizer.callback(OwnedBuffer::frames(0, 16000).buffer);
  synthesizer.delegate->speechSynthesizerDidCancel();
  queue.runPending();
  auto all = events();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(all[1].contains("audio"));
  EXPECT_EQ(all[2], ended());
  EXPECT_EQ(exits, 1);
}

TEST_F(RenderingTest, TheTimeOutAppliesHoweverMuchAudioWasSent) {
  // Ten steps of 17 s make 170 s, and the last 10 s reach the 180 s time-out. If audio restarted
  // the clock, only 10 s would have passed since the last buffer.
  for (int i = 0; i < 10; ++i) {
    queue.advance(17s);
    deliver(OwnedBuffer::frames(1000, 16000).buffer);
  }
  queue.advance(10s);
  EXPECT_EQ(lastEvent(), ended(messages::timedOut));
  EXPECT_EQ(audioEvents().size(), 10u);
}

}  // namespace
}  // namespace kilvra::speech
