#include <unistd.h>

#include "dictation-worker/dictation_services.h"
#include "dictation-worker/pocketsphinx_recognizer.h"
#include "dictation-worker/pulse_audio_engine.h"

namespace kilvra::dictation {

namespace {

class PulsePocketsphinxServices final : public DictationServices {
 public:
  // Every event was written unbuffered, and the recognizer and sound threads
  // may still run: leave at once rather than run destructors under them.
  void exitProcess(int status) override { ::_exit(status); }

  std::unique_ptr<SpeechRecognizer> makeRecognizer(const std::string& localeIdentifier) override {
    return makePocketsphinxRecognizer(localeIdentifier);
  }

  std::unique_ptr<AudioEngine> makeAudioEngine() override { return makePulseAudioEngine(); }

  // Linux asks the user for neither consent.
  void requestMicrophoneAccess(std::function<void(bool granted)> answer) override { answer(true); }
  void requestSpeechAuthorization(std::function<void(int status)> answer) override { answer(authorized); }
};

}  // namespace

std::unique_ptr<DictationServices> makePulsePocketsphinxServices() { return std::make_unique<PulsePocketsphinxServices>(); }

}  // namespace kilvra::dictation
