#pragma once

#include <memory>

namespace kilvra::dictation {

// The platform services a voice-typing session uses: the recognizer, the
// microphone, and the end of the process. The Linux implementation
// (pocketsphinx, PulseAudio) and a scripted fake live beside this header.
// (The recognizer and microphone operations are added with the session.)
class DictationServices {
 public:
  virtual ~DictationServices() = default;

  // Ends the process with `status`; the real one never returns.
  virtual void exitProcess(int status) = 0;
};

// The services of a Linux desktop.
std::unique_ptr<DictationServices> makeLinuxDictationServices();

}  // namespace kilvra::dictation
