#include "speech-output/speaker.h"

#include <unistd.h>

#include "speech-output/request.h"

namespace kilvra::speech {

ProcessOutput standardOutput() {
  return ProcessOutput{
      EventWriter(STDOUT_FILENO),
      // Every line went straight to the descriptor, so nothing is left to
      // flush, and the synthesizer's threads are not torn down under it.
      [] { _exit(0); },
  };
}

Speaker::Speaker(Synthesizer& synthesizer, Scheduler& mainQueue, bool rendering, ProcessOutput output)
    : synthesizer_(synthesizer), rendering_(rendering), mainQueue_(mainQueue), output_(std::move(output)) {}

void Speaker::emit(const Json& event) const { output_.events.write(event); }

void Speaker::start(const LineReader::Line& line) {
  // The process exits right after its ended event; should a line still
  // arrive, nothing may follow that event.
  if (finished_) return;
  if (started_) return finish(problems::invalidRequest);
  auto request = readReplyRequest(line);
  if (!request) return finish(problems::invalidRequest);

  started_ = true;
  synthesizer_.setDelegate(this);
  Utterance utterance{request->text, std::nullopt};
  if (!request->voice.empty()) {
    utterance.voice = synthesizer_.voiceWithIdentifier(request->voice);
    if (!utterance.voice) return finish(problems::voiceUnavailable);
  }
  emit(Json{{"status", "speaking"}});
  mainQueue_.after(replyTimeout, [this] { finish(problems::timedOut); });
  if (rendering_) {
    Scheduler& mainQueue = mainQueue_;
    // Runs on the synthesizer's thread: it converts into fresh bytes and
    // hands every outcome to the main queue, touching no field of this object.
    synthesizer_.write(utterance, [this, &mainQueue](const AudioBuffer& buffer) {
      BufferOutcome outcome = convertBuffer(buffer);
      if (std::holds_alternative<IgnoredBuffer>(outcome)) return;
      mainQueue.post([this, outcome = std::move(outcome)] {
        if (auto* audio = std::get_if<ConvertedAudio>(&outcome)) deliverAudio(*audio);
        else if (std::holds_alternative<EndOfAudio>(outcome)) endOfAudio();
        else unsupportedFormat();
      });
    });
  } else {
    synthesizer_.speak(utterance);
  }
}

void Speaker::finish(std::optional<std::string> problem) {
  if (finished_) return;
  finished_ = true;
  synthesizer_.stopSpeaking();
  Json ended{{"status", "ended"}};
  if (problem) ended["problem"] = *problem;
  emit(ended);
  output_.exit();
}

void Speaker::speechSynthesizerDidFinish() {
  mainQueue_.post([this] {
    if (!rendering_) finish();
  });
}

void Speaker::speechSynthesizerDidCancel() {
  mainQueue_.post([this] { finish(); });
}

void Speaker::speechSynthesizerDidFail(SpeechFailure failure) {
  mainQueue_.post([this, failure] {
    finish(failure == SpeechFailure::soundOutputUnavailable ? problems::soundOutputUnavailable : problems::noAudio);
  });
}

void Speaker::deliverAudio(const ConvertedAudio& audio) {
  if (finished_) return;
  emittedBytes_ += static_cast<std::int64_t>(audio.bytes.size());
  if (emittedBytes_ > emittedBytesLimit) return finish(problems::tooLong);
  for (const Json& event : audioEvents(audio.bytes, audio.sampleRate)) emit(event);
}

void Speaker::endOfAudio() {
  if (finished_) return;
  if (emittedBytes_ != 0) return finish();
  finish(problems::noAudio);
}

void Speaker::unsupportedFormat() { finish(problems::unsupportedFormat); }

}  // namespace kilvra::speech
