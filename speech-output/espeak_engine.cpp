#include "speech-output/espeak_engine.h"

#include <cstring>
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include "speech-output/language_tag.h"

namespace kilvra::speech {

namespace {

constexpr const char* prefix = "espeak-ng:";

// The sink of the synthesis in progress; espeak-ng's callback has no user
// pointer of its own, and only the synthesizer thread ever runs synthesis.
const SampleSink* currentSink = nullptr;
int currentRate = 0;
bool sinkStopped = false;

int synthCallback(short* samples, int count, espeak_EVENT* /*events*/) {
  if (!currentSink || sinkStopped) return 1;
  if (samples && count > 0) {
    sinkStopped = !(*currentSink)(std::span<const std::int16_t>(samples, static_cast<std::size_t>(count)), currentRate);
  }
  return sinkStopped ? 1 : 0;
}

}  // namespace

bool EspeakEngine::findData() {
  if (state_ == State::fresh) {
    espeak_ng_InitializePath(nullptr);
    state_ = State::pathFound;
  }
  return state_ != State::failed;
}

bool EspeakEngine::initialise() {
  if (!findData()) return false;
  if (state_ == State::ready) return true;
  // The error context carries the details that espeak-ng would otherwise
  // print; they are dropped, a failed engine simply makes no sound.
  espeak_ng_ERROR_CONTEXT context = nullptr;
  espeak_ng_STATUS status = espeak_ng_Initialize(&context);
  if (context) espeak_ng_ClearErrorContext(&context);
  if (status != ENS_OK) {
    state_ = State::failed;
    return false;
  }
  // Synchronous output in pieces of 60 ms keeps the first sound early.
  if (espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 60, nullptr) != ENS_OK) {
    state_ = State::failed;
    return false;
  }
  espeak_SetSynthCallback(synthCallback);
  sampleRate_ = espeak_ng_GetSampleRate();
  state_ = State::ready;
  return true;
}

std::vector<Voice> EspeakEngine::voices() {
  if (listed_) return voices_;
  listed_ = true;
  if (!findData()) return voices_;
  const espeak_VOICE** list = espeak_ListVoices(nullptr);
  for (; list && *list; ++list) {
    const espeak_VOICE* voice = *list;
    if (!voice->identifier || !voice->name) continue;
    // `languages` is a priority byte, then the first language name.
    std::string language = voice->languages && voice->languages[0] ? voice->languages + 1 : "";
    voices_.push_back(Voice{std::string(prefix) + voice->identifier, voice->name, bcp47Tag(language)});
  }
  return voices_;
}

bool EspeakEngine::owns(const std::string& identifier) const { return identifier.starts_with(prefix); }

std::optional<Voice> EspeakEngine::voiceWithIdentifier(const std::string& identifier) {
  // espeak-ng reads a voice name as a path below its voices folder and copies
  // a "+variant" into a fixed buffer, so nothing but an identifier of its own
  // list is ever handed to it.
  for (const Voice& voice : voices()) {
    if (voice.identifier == identifier) return voice;
  }
  return std::nullopt;
}

bool EspeakEngine::usable(const std::string& identifier) {
  return voiceWithIdentifier(identifier).has_value() && initialise();
}

void EspeakEngine::synthesize(const std::string& identifier, const std::string& text, const SampleSink& sink) {
  if (!voiceWithIdentifier(identifier) || !initialise()) return;
  std::string file = identifier.substr(std::strlen(prefix));
  if (espeak_ng_SetVoiceByName(file.c_str()) != ENS_OK) return;
  currentSink = &sink;
  currentRate = sampleRate_;
  sinkStopped = false;
  espeak_ng_Synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
  currentSink = nullptr;
}

}  // namespace kilvra::speech
