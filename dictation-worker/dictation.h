#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/line_reader.h"
#include "common/main_queue.h"
#include "common/output.h"
#include "dictation-worker/dictation_services.h"

namespace kilvra::dictation {

// One voice-typing session. Every operation runs on the main thread; the
// session ends exactly once, through finish(), which writes the last event
// and ends the process with status 0.
class Dictation {
 public:
  // `arguments` is the worker's whole command line, program name first;
  // `events` is where event lines go.
  Dictation(Scheduler& mainThread, std::vector<std::string> arguments, DictationServices& services,
            EventWriter events);

  void start();                                               // dictation mode only, once at start-up
  void stop();                                                // "stop", or the session limit
  void finish(std::optional<std::string> problem = std::nullopt);  // "abort" and every ending
  void appendAudio(const LineReader::Line& line);             // any other input line
  // End of input: like "abort", except after a stop, which then runs its
  // course (the final text or the stop limit) so the host that wrote "stop"
  // and closed its input still gets the transcript.
  void endOfInput();

  // Host-audio mode's sample rate from "--audio RATE"; nothing in microphone mode.
  std::optional<double> audioRate() const;

  // Writes one event line of string values. A line the relay no longer
  // reads is dropped: the closed channel ends the session as end of input.
  void emit(const std::map<std::string, std::string>& event) const;

 private:
  void permissionStep(bool granted);
  void authorizationAnswer(int status);
  void record();
  bool recordMicrophone();
  void handleResult(const std::optional<RecognitionResult>& result, bool error);
  void releaseMicrophone();

  Scheduler& mainThread_;
  std::vector<std::string> arguments_;
  DictationServices& services_;
  const EventWriter events_;

  std::unique_ptr<AudioEngine> engine_;
  std::unique_ptr<SpeechRecognizer> recognizer_;
  std::shared_ptr<RecognitionRequest> request_;
  std::unique_ptr<RecognitionTask> task_;
  bool tapped_ = false;
  bool stopping_ = false;
  bool finished_ = false;
  std::int64_t audioBytes_ = 0;
};

}  // namespace kilvra::dictation
