#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dictation-worker/audio_buffer.h"

namespace kilvra::dictation {

// The audio of one recognition, fed by the main thread (host audio) or by the
// microphone's audio thread: both calls are safe from any thread, and buffers
// are recognised in the order they were appended.
class RecognitionRequest {
 public:
  virtual ~RecognitionRequest() = default;
  virtual void appendAudio(AudioBuffer buffer) = 0;
  // No more audio follows; the recognizer then delivers its final result.
  virtual void endAudio() = 0;
};

struct RecognitionResult {
  std::string formattedText;  // the whole best transcription so far
  bool isFinal = false;
};

// Called on the recognizer's own thread, any number of times, with a result,
// an error, or both. The platform's error text is deliberately not passed on.
using ResultHandler = std::function<void(std::optional<RecognitionResult> result, bool error)>;

// A running recognition. After cancel() the handler is never called again.
class RecognitionTask {
 public:
  virtual ~RecognitionTask() = default;
  virtual void cancel() = 0;
};

// An on-device recognizer for one locale. Abstract so that unit tests can
// script results and errors (fake_dictation_services.h); the Linux one is
// pocketsphinx (pocketsphinx_recognizer.h).
class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  virtual bool supportsOnDeviceRecognition() const = 0;
  virtual bool isAvailable() const = 0;
  // A request with partial results on, recognised on this device only.
  virtual std::shared_ptr<RecognitionRequest> makeRequest() = 0;
  // Starts recognising `request`, which must come from makeRequest() of this recognizer.
  virtual std::unique_ptr<RecognitionTask> startTask(std::shared_ptr<RecognitionRequest> request,
                                                     ResultHandler handler) = 0;
};

}  // namespace kilvra::dictation
