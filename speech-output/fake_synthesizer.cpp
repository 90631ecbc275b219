/*
 * Looks voices up in the scripted list and records lookups and writes in call order; just the
 * newest write's callback is kept, replacing the one before.
 */
#include "speech-output/fake_synthesizer.h"

namespace kilvra::speech {

std::optional<Voice> FakeSynthesizer::voiceWithIdentifier(const std::string& identifier) {
  lookedUp.push_back(identifier);
  for (const Voice& voice : voices) {
    if (voice.identifier == identifier) return voice;
  }
  return std::nullopt;
}

void FakeSynthesizer::write(const Utterance& utterance, BufferCallback newCallback) {
  written.push_back(utterance);
  callback = std::move(newCallback);
}

}  // namespace kilvra::speech
