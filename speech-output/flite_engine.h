#pragma once

#include <map>
#include <string>

#include "speech-output/speech_engine.h"

struct cst_voice_struct;

namespace kilvra::speech {

// flite with its five US English voices, identified as "flite:NAME"; a voice
// is listed (and usable) only when its library loads. Each
// text is synthesised sentence by sentence and streamed as it is made, so the
// first sound comes after the first sentence rather than the whole text.
class FliteEngine final : public SpeechEngine {
 public:
  std::vector<Voice> voices() override;
  bool owns(const std::string& identifier) const override;
  std::optional<Voice> voiceWithIdentifier(const std::string& identifier) override;
  bool usable(const std::string& identifier) override;
  void synthesize(const std::string& identifier, const std::string& text, const SampleSink& sink) override;

 private:
  cst_voice_struct* voiceNamed(const std::string& name);

  bool initialised_ = false;
  bool listed_ = false;
  std::vector<Voice> voices_;
  std::map<std::string, cst_voice_struct*> loaded_;
};

}  // namespace kilvra::speech
