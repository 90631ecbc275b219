#pragma once

#include <memory>
#include <string>

#include "dictation-worker/speech_recognizer.h"

namespace kilvra::dictation {

// Where Debian's pocketsphinx-en-us package puts the US English model.
struct SpeechModel {
  std::string acousticModel;  // -hmm directory
  std::string languageModel;  // -lm
  std::string dictionary;     // -dict
};

SpeechModel installedEnglishModel();

// The pocketsphinx recognizer for a locale identifier: "en-US", "en_US" and
// "en" reach the installed English model; every other locale, or a missing
// model, has no recognizer. Its decoder is loaded here, with all of
// pocketsphinx's logging silenced; a decoder that cannot load leaves the
// recognizer unavailable.
std::unique_ptr<SpeechRecognizer> makePocketsphinxRecognizer(const std::string& localeIdentifier,
                                                             const SpeechModel& model = installedEnglishModel());

}  // namespace kilvra::dictation
