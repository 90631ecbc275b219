#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dictation-worker/dictation_services.h"

namespace kilvra::dictation {

// Scripted services for unit tests. Every platform call is recorded in
// `calls` in the order made; consent answers are given at once when scripted
// or held until the test answers; recognition results and microphone buffers
// are delivered when the test says, as the platform threads would.
class FakeDictationServices final : public DictationServices {
 public:
  // Script.
  bool recognizerExists = true;
  bool onDevice = true;
  bool available = true;
  std::optional<bool> microphoneAnswer = true;     // nothing: held for answerMicrophone()
  std::optional<int> authorizationAnswer = authorized;  // nothing: held for answerAuthorization()
  AudioFormat inputFormat{48'000, 1, SampleType::float32};
  bool engineStarts = true;

  // Record.
  std::vector<std::string> calls;  // "recognizer LOCALE", "microphone", "authorization", "request", "task",
                                   // "inputFormat", "installTap", "prepare", "start", "stop", "removeTap",
                                   // "endAudio", "cancel", "exit STATUS"
  std::vector<AudioBuffer> appended;  // every buffer that reached the request, in order
  std::size_t tapFrames = 0;
  std::optional<int> exitStatus;

  // Drive.
  void answerMicrophone(bool granted);
  void answerAuthorization(int status);
  void deliver(std::optional<RecognitionResult> result, bool error = false);  // from the "recognizer thread"
  void capture(AudioBuffer buffer);                                         // from the "audio thread"
  bool tapInstalled() const { return static_cast<bool>(tapBlock_); }
  bool cancelled() const;
  std::size_t count(const std::string& call) const;

  // DictationServices.
  void exitProcess(int status) override;
  std::unique_ptr<SpeechRecognizer> makeRecognizer(const std::string& localeIdentifier) override;
  std::unique_ptr<AudioEngine> makeAudioEngine() override;
  void requestMicrophoneAccess(std::function<void(bool granted)> answer) override;
  void requestSpeechAuthorization(std::function<void(int status)> answer) override;

 private:
  friend class FakeRecognizer;
  friend class FakeRequest;
  friend class FakeTask;
  friend class FakeAudioEngine;

  std::function<void(bool)> microphoneWaiting_;
  std::function<void(int)> authorizationWaiting_;
  ResultHandler handler_;
  AudioEngine::TapBlock tapBlock_;
  bool cancelled_ = false;
};

}  // namespace kilvra::dictation
