/*
 * Plays the platform's part from a script: the request, task, recognizer and engine keep no state
 * of their own and write to the owner, which holds the script, the record and the callbacks.
 * startTask() and installTap() store callbacks that deliver() and capture() later run on the
 * caller's thread, so the test sets the order of events. The owner must outlive these objects, as
 * they hold a plain reference to it.
 */
#include "dictation-worker/fake_dictation_services.h"

#include <algorithm>
#include <utility>

namespace kilvra::dictation {

class FakeRequest final : public RecognitionRequest {
 public:
  explicit FakeRequest(FakeDictationServices& owner) : owner_(owner) {}
  // Buffers go to `appended` alone, so `calls` shows no entry for them.
  void appendAudio(AudioBuffer buffer) override { owner_.appended.push_back(std::move(buffer)); }
  void endAudio() override { owner_.calls.push_back("endAudio"); }

 private:
  FakeDictationServices& owner_;
};

class FakeTask final : public RecognitionTask {
 public:
  explicit FakeTask(FakeDictationServices& owner) : owner_(owner) {}
  void cancel() override {
    owner_.calls.push_back("cancel");
    // Nothing resets this flag, so deliver() stays silent even for a task started later.
    owner_.cancelled_ = true;
  }

 private:
  FakeDictationServices& owner_;
};

class FakeRecognizer final : public SpeechRecognizer {
 public:
  explicit FakeRecognizer(FakeDictationServices& owner) : owner_(owner) {}
  bool supportsOnDeviceRecognition() const override { return owner_.onDevice; }
  // Read at each call, so a test can change the script between start() and record().
  bool isAvailable() const override { return owner_.available; }
  std::shared_ptr<RecognitionRequest> makeRequest() override {
    owner_.calls.push_back("request");
    return std::make_shared<FakeRequest>(owner_);
  }
  std::unique_ptr<RecognitionTask> startTask(std::shared_ptr<RecognitionRequest>, ResultHandler handler) override {
    owner_.calls.push_back("task");
    // One handler is kept; a second task would replace the first one's.
    owner_.handler_ = std::move(handler);
    return std::make_unique<FakeTask>(owner_);
  }

 private:
  FakeDictationServices& owner_;
};

class FakeAudioEngine final : public AudioEngine {
 public:
  explicit FakeAudioEngine(FakeDictationServices& owner) : owner_(owner) {}
  AudioFormat inputFormat() override {
    owner_.calls.push_back("inputFormat");
    return owner_.inputFormat;
  }
  void installTap(std::size_t frames, const AudioFormat&, TapBlock block) override {
    owner_.calls.push_back("installTap");
    owner_.tapFrames = frames;
    owner_.tapBlock_ = std::move(block);
  }
  void removeTap() override {
    owner_.calls.push_back("removeTap");
    // From here capture() drops its buffer; stop() alone leaves the tap in place.
    owner_.tapBlock_ = nullptr;
  }
  void prepare() override { owner_.calls.push_back("prepare"); }
  bool start() override {
    owner_.calls.push_back("start");
    return owner_.engineStarts;
  }
  void stop() override { owner_.calls.push_back("stop"); }

 private:
  FakeDictationServices& owner_;
};

void FakeDictationServices::answerMicrophone(bool granted) {
  // The slot is emptied before the call, so a second answer does nothing and the callback may ask
  // again.
  auto answer = std::exchange(microphoneWaiting_, nullptr);
  if (answer) answer(granted);
}

void FakeDictationServices::answerAuthorization(int status) {
  auto answer = std::exchange(authorizationWaiting_, nullptr);
  if (answer) answer(status);
}

void FakeDictationServices::deliver(std::optional<RecognitionResult> result, bool error) {
  if (handler_ && !cancelled_) handler_(std::move(result), error);
}

void FakeDictationServices::capture(AudioBuffer buffer) {
  if (tapBlock_) tapBlock_(std::move(buffer));
}

bool FakeDictationServices::cancelled() const { return cancelled_; }

std::size_t FakeDictationServices::count(const std::string& call) const {
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

void FakeDictationServices::exitProcess(int status) {
  calls.push_back("exit " + std::to_string(status));
  // Unlike the real service this returns, so the first status is kept: exits 0 and then 1 leave
  // exitStatus at 0, with both in `calls`.
  if (!exitStatus) exitStatus = status;
}

std::unique_ptr<SpeechRecognizer> FakeDictationServices::makeRecognizer(const std::string& localeIdentifier) {
  // An empty locale is recorded as "recognizer " with the trailing space.
  calls.push_back("recognizer " + localeIdentifier);
  if (!recognizerExists) return nullptr;
  return std::make_unique<FakeRecognizer>(*this);
}

std::unique_ptr<AudioEngine> FakeDictationServices::makeAudioEngine() {
  return std::make_unique<FakeAudioEngine>(*this);
}

void FakeDictationServices::requestMicrophoneAccess(std::function<void(bool granted)> answer) {
  calls.push_back("microphone");
  if (microphoneAnswer) {
    // A scripted answer runs before this function returns; a held one waits in the slot, where a
    // newer request would replace it.
    answer(*microphoneAnswer);
  } else {
    microphoneWaiting_ = std::move(answer);
  }
}

void FakeDictationServices::requestSpeechAuthorization(std::function<void(int status)> answer) {
  calls.push_back("authorization");
  if (authorizationAnswer) {
    answer(*authorizationAnswer);
  } else {
    authorizationWaiting_ = std::move(answer);
  }
}

}  // namespace kilvra::dictation
