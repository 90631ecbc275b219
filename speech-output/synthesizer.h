#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kilvra::speech {

// The speech synthesizer as speech-output needs it, so that the reply logic
// runs against the flite and espeak-ng engines (FliteEspeakSynthesizer, in
// flite_espeak_synthesizer.h) and against a scripted stand-in in unit tests
// (FakeSynthesizer).
//
// Promises:
// - speechVoices() lists every installed voice in a fixed order; identifiers
//   are unique and the same on every run; "language" is a BCP 47 tag.
// - speak() plays the utterance aloud and reports its end through exactly
//   one delegate notification: finished (the sound has been played out),
//   cancelled (stopSpeaking came first) or failed (no sound could be played).
// - write() renders the utterance instead: the callback runs once per
//   buffer, on the synthesizer's own thread, in the order of the audio, and
//   a buffer with frameLength 0 marks the end; then the finished notification
//   follows (cancelled instead when stopSpeaking came first).
// - stopSpeaking() stops speaking or rendering at once, from the calling
//   thread; it may be called when nothing is being spoken.
// - Notifications may arrive on any thread; the delegate serialises them.
// Every call other than the notifications and the callback is made on the
// main thread.

struct Voice {
  std::string identifier;
  std::string name;
  std::string language;
};

struct Utterance {
  std::string text;
  std::optional<Voice> voice;  // none: the default voice
};

// One rendered buffer, shaped after the platform's PCM buffers so that odd
// buffers (not PCM, integer samples, several channels) can be handed over.
struct AudioBuffer {
  bool pcm = true;                 // false for a buffer that is not PCM
  std::uint32_t frameLength = 0;   // 0 marks the end of the rendering
  // One array of at least frameLength float samples per channel; empty when
  // the buffer does not hold float samples.
  std::vector<std::span<const float>> floatChannelData;
  double sampleRate = 0;
};

using BufferCallback = std::function<void(const AudioBuffer&)>;

// Why an utterance spoken aloud could not be heard.
enum class SpeechFailure {
  soundOutputUnavailable,  // no sound server, or no real sink to play into
  noAudio,                 // the voice produced no sound at all
};

class SynthesizerDelegate {
 public:
  virtual ~SynthesizerDelegate() = default;
  virtual void speechSynthesizerDidFinish() = 0;
  virtual void speechSynthesizerDidCancel() = 0;
  virtual void speechSynthesizerDidFail(SpeechFailure failure) = 0;
};

class Synthesizer {
 public:
  virtual ~Synthesizer() = default;
  virtual std::vector<Voice> speechVoices() = 0;
  virtual std::optional<Voice> voiceWithIdentifier(const std::string& identifier) = 0;
  virtual void setDelegate(SynthesizerDelegate* delegate) = 0;
  virtual void speak(const Utterance& utterance) = 0;
  virtual void write(const Utterance& utterance, BufferCallback callback) = 0;
  virtual void stopSpeaking() = 0;
};

}  // namespace kilvra::speech
