#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/line_reader.h"
#include "common/main_queue.h"
#include "common/output.h"
#include "speech-output/messages.h"
#include "speech-output/pcm.h"
#include "speech-output/synthesizer.h"

namespace kilvra::speech {

// How the process writes its event lines and ends; unit tests give a writer
// on a sink and record the exit instead of writing to standard output and
// exiting.
struct ProcessOutput {
  EventWriter events;
  std::function<void()> exit;
};

// The standard-output writer and exit(0) of the real program.
ProcessOutput standardOutput();

// How long a reply may take from its speaking event to its end.
inline constexpr std::chrono::seconds replyTimeout{180};

// The one reply of the process: validates the request line, drives the
// synthesizer (aloud, or rendered into audio events), guards the reply with
// its time-out and ends it exactly once. Everything but the synthesizer's
// notifications and buffer callback runs on the main queue; those are handed
// to it, so no state is touched from another thread.
class Speaker final : public SynthesizerDelegate {
 public:
  Speaker(Synthesizer& synthesizer, Scheduler& mainQueue, bool rendering, ProcessOutput output);

  // Writes one event line; an event that cannot be serialised, or that the
  // host no longer reads, is dropped: the reply still ends the usual way.
  void emit(const Json& event) const;

  // Handles one request line (anything but "stop" and "abort").
  void start(const LineReader::Line& line);

  // Ends the reply once: stops the synthesizer, writes the ended event (with
  // the problem when given) and exits. Later calls do nothing.
  void finish(std::optional<std::string> problem = std::nullopt);

  // Notifications, from any thread: continued on the main queue.
  void speechSynthesizerDidFinish() override;
  void speechSynthesizerDidCancel() override;
  void speechSynthesizerDidFail(SpeechFailure failure) override;

  Synthesizer& synthesizer() { return synthesizer_; }
  bool finished() const { return finished_; }
  bool started() const { return started_; }
  std::int64_t emittedBytes() const { return emittedBytes_; }
  bool rendering() const { return rendering_; }

 private:
  // Render-mode steps on the main queue.
  void deliverAudio(const ConvertedAudio& audio);
  void endOfAudio();
  void unsupportedFormat();

  Synthesizer& synthesizer_;
  bool finished_ = false;
  bool started_ = false;
  std::int64_t emittedBytes_ = 0;
  const bool rendering_;
  Scheduler& mainQueue_;
  ProcessOutput output_;
};

}  // namespace kilvra::speech
