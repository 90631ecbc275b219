#include "speech-output/flite_espeak_synthesizer.h"

#include <algorithm>
#include <future>

#include "speech-output/pcm.h"

namespace kilvra::speech {

namespace {

// A reply can deliver no more than emittedBytesLimit bytes of 16-bit PCM;
// rendering past that only fills the main queue with audio that will be
// dropped, so synthesis ends once the buffers handed over are beyond it.
constexpr std::uint64_t renderedFramesLimit = emittedBytesLimit / 2;

// The voices tried, in order, for a request that names none: flite's "slt"
// when its library loads, otherwise espeak-ng's American, then British, English.
constexpr const char* defaultVoiceIdentifiers[] = {"flite:slt", "espeak-ng:gmw/en-US", "espeak-ng:gmw/en"};

std::vector<float> floatSamples(std::span<const std::int16_t> samples) {
  std::vector<float> result(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) result[i] = static_cast<float>(samples[i]) / 32768.0f;
  return result;
}

}  // namespace

FliteEspeakSynthesizer::FliteEspeakSynthesizer() : thread_([this] { jobs_.run(); }) {}

FliteEspeakSynthesizer::~FliteEspeakSynthesizer() {
  stopSpeaking();
  jobs_.quit();
  thread_.join();
}

std::vector<Voice> FliteEspeakSynthesizer::speechVoices() {
  if (!voices_) {
    std::promise<std::vector<Voice>> listed;
    jobs_.post([this, &listed] {
      std::vector<Voice> all = flite_.voices();
      for (Voice& voice : espeak_.voices()) all.push_back(std::move(voice));
      listed.set_value(std::move(all));
    });
    voices_ = listed.get_future().get();
  }
  return *voices_;
}

std::optional<Voice> FliteEspeakSynthesizer::voiceWithIdentifier(const std::string& identifier) {
  // Only the engine named by the prefix is asked, which finds the same voice
  // as the whole list (identifiers carry their engine) at less cost.
  std::promise<std::optional<Voice>> found;
  jobs_.post([this, &identifier, &found] {
    SpeechEngine* engine = engineFor(identifier);
    found.set_value(engine ? engine->voiceWithIdentifier(identifier) : std::nullopt);
  });
  return found.get_future().get();
}

void FliteEspeakSynthesizer::write(const Utterance& utterance, BufferCallback callback) {
  std::uint64_t number = ++handedOver_;
  jobs_.post([this, utterance, callback = std::move(callback), number] { render(utterance, callback, number); });
}

void FliteEspeakSynthesizer::speak(const Utterance& utterance) {
  std::uint64_t number = ++handedOver_;
  // Created here so that stopSpeaking, on this thread, can always reach it.
  player_ = std::make_unique<PulsePlayer>();
  PulsePlayer* player = player_.get();
  jobs_.post([this, utterance, player, number] { play(utterance, *player, number); });
}

void FliteEspeakSynthesizer::stopSpeaking() {
  stoppedThrough_ = handedOver_;
  if (player_) player_->cancel();
}

SpeechEngine* FliteEspeakSynthesizer::engineFor(const std::string& identifier) {
  if (flite_.owns(identifier)) return &flite_;
  if (espeak_.owns(identifier)) return &espeak_;
  return nullptr;
}

std::optional<Voice> FliteEspeakSynthesizer::chosenVoice(const Utterance& utterance) {
  if (utterance.voice) return utterance.voice;
  for (const char* identifier : defaultVoiceIdentifiers) {
    SpeechEngine* engine = engineFor(identifier);
    if (engine && engine->usable(identifier)) return engine->voiceWithIdentifier(identifier);
  }
  return std::nullopt;
}

void FliteEspeakSynthesizer::synthesize(const Utterance& utterance, const SampleSink& sink) {
  auto voice = chosenVoice(utterance);
  if (!voice) return;
  // Both engines read the text as a C string, so a NUL (a JSON "\u0000")
  // would cut the reply short there; it is read as a space instead.
  std::string text = utterance.text;
  std::replace(text.begin(), text.end(), '\0', ' ');
  if (SpeechEngine* engine = engineFor(voice->identifier)) engine->synthesize(voice->identifier, text, sink);
}

void FliteEspeakSynthesizer::render(const Utterance& utterance, const BufferCallback& callback, std::uint64_t number) {
  double lastRate = 0;
  std::uint64_t framesHandedOver = 0;
  if (!stopped(number)) {
    synthesize(utterance, [&](std::span<const std::int16_t> samples, int rate) {
      if (stopped(number)) return false;
      std::vector<float> mono = floatSamples(samples);
      framesHandedOver += mono.size();
      AudioBuffer buffer;
      buffer.frameLength = static_cast<std::uint32_t>(mono.size());
      buffer.floatChannelData.push_back(mono);
      buffer.sampleRate = rate;
      lastRate = rate;
      callback(buffer);
      return !stopped(number) && framesHandedOver <= renderedFramesLimit;
    });
  }
  SynthesizerDelegate* delegate = delegate_;
  if (stopped(number)) {
    if (delegate) delegate->speechSynthesizerDidCancel();
    return;
  }
  AudioBuffer end;
  end.sampleRate = lastRate;
  callback(end);
  if (delegate) delegate->speechSynthesizerDidFinish();
}

void FliteEspeakSynthesizer::play(const Utterance& utterance, PulsePlayer& player, std::uint64_t number) {
  bool connected = !stopped(number) && player.connect();
  bool produced = false;
  bool played = connected;
  if (connected) {
    synthesize(utterance, [&](std::span<const std::int16_t> samples, int rate) {
      if (stopped(number)) return false;
      produced = true;
      std::vector<float> mono = floatSamples(samples);
      played = player.play(mono.data(), mono.size(), rate);
      return played && !stopped(number);
    });
  }
  bool drained = connected && produced && played && player.drain();
  SynthesizerDelegate* delegate = delegate_;
  if (!delegate) return;
  if (stopped(number)) delegate->speechSynthesizerDidCancel();
  else if (!connected || !played) delegate->speechSynthesizerDidFail(SpeechFailure::soundOutputUnavailable);
  else if (!produced) delegate->speechSynthesizerDidFail(SpeechFailure::noAudio);
  else if (drained) delegate->speechSynthesizerDidFinish();
  else delegate->speechSynthesizerDidFail(SpeechFailure::soundOutputUnavailable);
}

}  // namespace kilvra::speech
