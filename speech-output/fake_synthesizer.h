#pragma once

#include <optional>
#include <string>
#include <vector>

#include "speech-output/synthesizer.h"

namespace kilvra::speech {

// A synthesizer scripted by the test: `voices` is the installed list, every
// call is recorded, and the test plays the synthesizer's part by calling the
// delegate's notifications and the recorded buffer callback itself.
class FakeSynthesizer final : public Synthesizer {
 public:
  std::vector<Voice> voices;

  // Recorded calls.
  SynthesizerDelegate* delegate = nullptr;
  std::vector<Utterance> spoken;
  std::vector<Utterance> written;
  BufferCallback callback;
  int stopCount = 0;
  std::vector<std::string> lookedUp;

  std::vector<Voice> speechVoices() override { return voices; }
  std::optional<Voice> voiceWithIdentifier(const std::string& identifier) override;
  void setDelegate(SynthesizerDelegate* newDelegate) override { delegate = newDelegate; }
  void speak(const Utterance& utterance) override { spoken.push_back(utterance); }
  void write(const Utterance& utterance, BufferCallback newCallback) override;
  void stopSpeaking() override { ++stopCount; }
};

}  // namespace kilvra::speech
