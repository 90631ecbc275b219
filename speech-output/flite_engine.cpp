#include "speech-output/flite_engine.h"

#include <dlfcn.h>
#include <flite/flite.h>

namespace kilvra::speech {

namespace {

constexpr const char* prefix = "flite:";

// Each voice lives in its own library. Listing opens the libraries; the
// voice itself is registered only when first used, since registering all
// five at start-up would cost a third of a second.
struct FliteVoice {
  const char* name;
  const char* displayName;
  const char* library;
  const char* registerFunction;
};

constexpr FliteVoice fliteVoices[] = {
    {"kal", "Kal (flite, 8 kHz)", "libflite_cmu_us_kal.so.1", "register_cmu_us_kal"},
    {"kal16", "Kal (flite)", "libflite_cmu_us_kal16.so.1", "register_cmu_us_kal16"},
    {"awb", "Alan (flite)", "libflite_cmu_us_awb.so.1", "register_cmu_us_awb"},
    {"rms", "Richard (flite)", "libflite_cmu_us_rms.so.1", "register_cmu_us_rms"},
    {"slt", "Sarah (flite)", "libflite_cmu_us_slt.so.1", "register_cmu_us_slt"},
};

using RegisterVoice = cst_voice* (*)(const char*);

// The voice's registration function, or nothing when its library does not load.
RegisterVoice registration(const FliteVoice& voice) {
  void* library = dlopen(voice.library, RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  return reinterpret_cast<RegisterVoice>(dlsym(library, voice.registerFunction));
}

// Streaming callback: hands each piece of the wave to the sink as soon as
// the voice has made it.
int streamChunk(const cst_wave* wave, int start, int size, int /*last*/, cst_audio_streaming_info* info) {
  const auto* sink = static_cast<const SampleSink*>(info->userdata);
  if (size <= 0) return CST_AUDIO_STREAM_CONT;
  std::span<const std::int16_t> samples(wave->samples + start, static_cast<std::size_t>(size));
  return (*sink)(samples, wave->sample_rate) ? CST_AUDIO_STREAM_CONT : CST_AUDIO_STREAM_STOP;
}

}  // namespace

std::vector<Voice> FliteEngine::voices() {
  if (listed_) return voices_;
  listed_ = true;
  for (const auto& voice : fliteVoices) {
    if (registration(voice)) voices_.push_back(Voice{std::string(prefix) + voice.name, voice.displayName, "en-US"});
  }
  return voices_;
}

bool FliteEngine::owns(const std::string& identifier) const { return identifier.starts_with(prefix); }

std::optional<Voice> FliteEngine::voiceWithIdentifier(const std::string& identifier) {
  for (Voice& voice : voices()) {
    if (voice.identifier == identifier) return voice;
  }
  return std::nullopt;
}

bool FliteEngine::usable(const std::string& identifier) {
  return voiceWithIdentifier(identifier) && voiceNamed(identifier.substr(std::char_traits<char>::length(prefix)));
}

cst_voice* FliteEngine::voiceNamed(const std::string& name) {
  if (!initialised_) {
    flite_init();
    initialised_ = true;
  }
  if (auto found = loaded_.find(name); found != loaded_.end()) return found->second;
  for (const auto& voice : fliteVoices) {
    if (name != voice.name) continue;
    RegisterVoice registerVoice = registration(voice);
    return loaded_[name] = registerVoice ? registerVoice(nullptr) : nullptr;
  }
  return nullptr;
}

void FliteEngine::synthesize(const std::string& identifier, const std::string& text, const SampleSink& sink) {
  if (!voiceWithIdentifier(identifier)) return;
  cst_voice* voice = voiceNamed(identifier.substr(std::char_traits<char>::length(prefix)));
  if (!voice) return;
  cst_audio_streaming_info* info = new_audio_streaming_info();
  info->asc = streamChunk;
  info->userdata = const_cast<SampleSink*>(&sink);
  // About a tenth of a second per piece: early sound without a flood of tiny buffers.
  info->min_buffsize = 1600;
  feat_set(voice->features, "streaming_info", audio_streaming_info_val(info));
  // A token stream over the text lets flite cut it into utterances (about
  // sentences) and synthesise them one after another, as it does for files;
  // the stream is closed by flite_ts_to_speech. "none" plays and saves nothing.
  cst_tokenstream* tokens = ts_open_string(text.c_str(), get_param_string(voice->features, "text_whitespace", nullptr),
                                           get_param_string(voice->features, "text_singlecharsymbols", nullptr),
                                           get_param_string(voice->features, "text_prepunctuation", nullptr),
                                           get_param_string(voice->features, "text_postpunctuation", nullptr));
  if (tokens) flite_ts_to_speech(tokens, voice, "none");
  feat_remove(voice->features, "streaming_info");
}

}  // namespace kilvra::speech
