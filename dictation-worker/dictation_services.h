#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dictation-worker/audio_engine.h"
#include "dictation-worker/speech_recognizer.h"

namespace kilvra::dictation {

// The platform services a voice-typing session uses: the recognizer, the
// microphone, the two consents, and the end of the process. The Linux
// implementation (pulse_pocketsphinx_services.cpp: pocketsphinx, PulseAudio)
// and a scripted fake (fake_dictation_services.h) live beside this header.
class DictationServices {
 public:
  // The only authorization status that lets recognition start.
  static constexpr int authorized = 3;

  virtual ~DictationServices() = default;

  // Ends the process with `status`; the real one never returns.
  virtual void exitProcess(int status) = 0;

  // The on-device recognizer for a locale identifier, or nothing when the
  // platform has none for it.
  virtual std::unique_ptr<SpeechRecognizer> makeRecognizer(const std::string& localeIdentifier) = 0;

  // The engine that owns the microphone input; made once, with the session.
  virtual std::unique_ptr<AudioEngine> makeAudioEngine() = 0;

  // Consent answers may arrive on any thread.
  virtual void requestMicrophoneAccess(std::function<void(bool granted)> answer) = 0;
  virtual void requestSpeechAuthorization(std::function<void(int status)> answer) = 0;
};

// The services of a Linux desktop.
std::unique_ptr<DictationServices> makePulsePocketsphinxServices();

}  // namespace kilvra::dictation
