#pragma once

#include <string>
#include <vector>

#include "speech-output/speech_engine.h"

namespace kilvra::speech {

// espeak-ng with all its voices, identified as "espeak-ng:" followed by the
// voice file's identifier (such as "espeak-ng:gmw/en-US"); only the voices
// espeak-ng lists, listed once per process, are ever used. Synthesis is
// synchronous and streamed through espeak-ng's callback, whose "stop"
// answer is the only way to interrupt it.
class EspeakEngine final : public SpeechEngine {
 public:
  std::vector<Voice> voices() override;
  bool owns(const std::string& identifier) const override;
  std::optional<Voice> voiceWithIdentifier(const std::string& identifier) override;
  bool usable(const std::string& identifier) override;
  void synthesize(const std::string& identifier, const std::string& text, const SampleSink& sink) override;

 private:
  bool findData();
  bool initialise();

  enum class State { fresh, pathFound, ready, failed };
  State state_ = State::fresh;
  int sampleRate_ = 0;
  std::vector<Voice> voices_;
  bool listed_ = false;
};

}  // namespace kilvra::speech
