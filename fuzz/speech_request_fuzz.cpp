// speech-output's input lines through the fake synthesizer, which then plays
// a fuzzed script of buffers and notifications. Every event line is compact
// JSON, exactly one "ended" event comes and it comes last, the process
// exits exactly once, and the audio delivered stays within the cap.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "common/base64.h"
#include "common/output.h"
#include "fuzz/fuzz_check.h"
#include "speech-output/entry.h"
#include "speech-output/fake_synthesizer.h"
#include "speech-output/speaker.h"
#include "tests/support/manual_scheduler.h"

using namespace kilvra;
using namespace kilvra::speech;

namespace {

// Room for the largest buffer the script asks for; silence is enough, what
// matters is how much of it arrives.
const std::vector<float>& silence() {
  static const std::vector<float> samples(1 << 21, 0.0f);
  return samples;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  FakeSynthesizer synthesizer;
  synthesizer.voices = {Voice{"en-us", "English", "en-US"}, Voice{"de", "Deutsch", "de-DE"}};
  testing::ManualScheduler queue;
  std::vector<std::string> lines;
  int exits = 0;
  Speaker speaker(synthesizer, queue, provider.ConsumeBool(),
                  ProcessOutput{EventWriter([&](std::string_view line) {
                                  lines.emplace_back(line);
                                  return true;
                                }),
                                [&] { ++exits; }});
  const InputHandlers handlers = inputHandlers(speaker);

  const int inputLines = provider.ConsumeIntegralInRange<int>(1, 3);
  for (int i = 0; i < inputLines && provider.remaining_bytes() > 0; ++i) {
    const bool overLimit = provider.ConsumeIntegralInRange<int>(0, 15) == 0;
    std::string text = provider.ConsumeRandomLengthString(9000);
    queue.post([&handlers, line = LineReader::Line{std::move(text), overLimit}] { handleInputLine(handlers, line); });
    queue.runPending();
  }

  // The synthesizer's part, in an order the script chooses.
  const double rates[] = {16000, 22050, 24000, 44100, 48000, 11025.5};
  const double rate = rates[provider.ConsumeIntegralInRange<int>(0, 5)];
  while (provider.remaining_bytes() > 0) {
    switch (provider.ConsumeIntegralInRange<int>(0, 7)) {
      case 0: case 1: case 2: {
        if (!synthesizer.callback) break;
        const bool big = provider.ConsumeIntegralInRange<int>(0, 7) == 0;
        const std::uint32_t frames = big ? provider.ConsumeIntegralInRange<std::uint32_t>(1, 1 << 21)
                                         : provider.ConsumeIntegralInRange<std::uint32_t>(0, 4000);
        AudioBuffer buffer{true, frames, {std::span<const float>(silence().data(), frames)}, rate};
        synthesizer.callback(buffer);
        break;
      }
      case 3: if (synthesizer.callback) synthesizer.callback(AudioBuffer{provider.ConsumeBool(), 10, {}, rate}); break;
      case 4: speaker.speechSynthesizerDidFinish(); break;
      case 5: speaker.speechSynthesizerDidCancel(); break;
      case 6: speaker.speechSynthesizerDidFail(provider.ConsumeBool() ? SpeechFailure::noAudio : SpeechFailure::soundOutputUnavailable); break;
      default: handleInputLine(handlers, LineReader::Line{provider.ConsumeBool() ? "stop" : "abort", false}); break;
    }
    queue.runPending();
  }
  // End of input, then the reply's time-out, end every run that is left.
  handlers.endOfInput();
  queue.advance(replyTimeout + std::chrono::seconds(1));

  FUZZ_CHECK(exits == 1);
  FUZZ_CHECK(!lines.empty());
  std::int64_t audioBytes = 0;
  int endings = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto event = parseJson(lines[i]);
    FUZZ_CHECK(event && event->is_object());
    FUZZ_CHECK(compactJson(*event) == lines[i]);
    if (event->contains("status") && (*event)["status"] == "ended") {
      ++endings;
      FUZZ_CHECK(i + 1 == lines.size());
    }
    if (event->contains("audio")) {
      auto pcm = base64Decode((*event)["audio"].get<std::string>());
      FUZZ_CHECK(pcm && !pcm->empty() && pcm->size() <= audioChunkBytes && pcm->size() % 2 == 0);
      audioBytes += static_cast<std::int64_t>(pcm->size());
    }
  }
  FUZZ_CHECK(endings == 1);
  FUZZ_CHECK(audioBytes <= emittedBytesLimit);
  FUZZ_CHECK(audioBytes == 0 || speaker.rendering());
  return 0;
}
