#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/main_queue.h"
#include "speech-output/espeak_engine.h"
#include "speech-output/flite_engine.h"
#include "speech-output/pulse_player.h"
#include "speech-output/synthesizer.h"

namespace kilvra::speech {

// The synthesizer on Linux: flite's voices, then espeak-ng's, one list. One
// synthesizer thread owns both engines and does all their work (listing,
// rendering, speaking through PulsePlayer); the main thread hands it jobs and
// receives the notifications and buffers it sends back.
class FliteEspeakSynthesizer final : public Synthesizer {
 public:
  FliteEspeakSynthesizer();
  ~FliteEspeakSynthesizer() override;

  std::vector<Voice> speechVoices() override;
  std::optional<Voice> voiceWithIdentifier(const std::string& identifier) override;
  void setDelegate(SynthesizerDelegate* delegate) override { delegate_ = delegate; }
  void speak(const Utterance& utterance) override;
  void write(const Utterance& utterance, BufferCallback callback) override;
  void stopSpeaking() override;

 private:
  // Synthesizer-thread work.
  SpeechEngine* engineFor(const std::string& identifier);
  std::optional<Voice> chosenVoice(const Utterance& utterance);
  void synthesize(const Utterance& utterance, const SampleSink& sink);
  void render(const Utterance& utterance, const BufferCallback& callback, std::uint64_t number);
  void play(const Utterance& utterance, PulsePlayer& player, std::uint64_t number);
  bool stopped(std::uint64_t number) const { return stoppedThrough_ >= number; }

  FliteEngine flite_;
  EspeakEngine espeak_;
  MainQueue jobs_;
  std::thread thread_;
  std::atomic<SynthesizerDelegate*> delegate_{nullptr};
  // Utterances are numbered as they are handed over; stopSpeaking stops every
  // one handed over so far, also one whose job has not begun.
  std::uint64_t handedOver_ = 0;
  std::atomic<std::uint64_t> stoppedThrough_{0};
  std::optional<std::vector<Voice>> voices_;  // main thread's copy of the list
  std::unique_ptr<PulsePlayer> player_;
};

}  // namespace kilvra::speech
