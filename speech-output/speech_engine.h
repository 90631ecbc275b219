#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "speech-output/synthesizer.h"

namespace kilvra::speech {

// Takes the samples an engine has just made, at their rate; false asks the
// engine to stop at once.
using SampleSink = std::function<bool(std::span<const std::int16_t> samples, int sampleRate)>;

// One text-to-speech engine (flite, espeak-ng). The engines keep global
// state and are not thread-safe, so every call on an engine is made from the
// one synthesizer thread of FliteEspeakSynthesizer.
class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;

  // The engine's voices, with identifiers that start with its prefix; made
  // once per process and the same afterwards.
  virtual std::vector<Voice> voices() = 0;

  // True when `identifier` has this engine's prefix.
  virtual bool owns(const std::string& identifier) const = 0;

  // The listed voice whose identifier is exactly `identifier`. Nothing else
  // (another case, a path, a variant, a voice the list leaves out) is ever
  // handed to the engine itself, here or in synthesize().
  virtual std::optional<Voice> voiceWithIdentifier(const std::string& identifier) = 0;

  // True when the voice is listed and can be loaded and used now.
  virtual bool usable(const std::string& identifier) = 0;

  // Speaks `text` into `sink` as the samples are made, returning when the
  // text is done, the sink asked to stop, or the voice could not be used.
  virtual void synthesize(const std::string& identifier, const std::string& text, const SampleSink& sink) = 0;
};

}  // namespace kilvra::speech
