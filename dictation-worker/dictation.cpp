/*
 * Drives one voice-typing session as a chain of steps on the main thread: start() gets the
 * recognizer, the two consents follow, and record() starts the task and, in microphone mode, the
 * tap. Audio reaches request_ from the tap or from appendAudio(), and results return through
 * handleResult() as events. stopping_ and finished_ only ever turn true, and the consent steps
 * test them first, so an answer that comes after a stop or an ending does nothing.
 */
#include "dictation-worker/dictation.h"

#include <chrono>
#include <utility>

#include "dictation-worker/audio_chunk.h"
#include "dictation-worker/command_line.h"
#include "dictation-worker/messages.h"

namespace kilvra::dictation {

namespace {

using namespace std::chrono_literals;

constexpr auto sessionLimit = 55s;
constexpr auto graceTime = 2s;
// At 48 kHz, 1024 frames are about 21 ms of sound.
constexpr std::size_t tapFrames = 1024;
constexpr double lowestAudioRate = 8'000;
constexpr double highestAudioRate = 48'000;

}  // namespace

Dictation::Dictation(Scheduler& mainThread, std::vector<std::string> arguments, DictationServices& services,
                     EventWriter events)
    : mainThread_(mainThread),
      arguments_(std::move(arguments)),
      services_(services),
      events_(std::move(events)),
      engine_(services.makeAudioEngine()) {}

std::optional<double> Dictation::audioRate() const { return parseAudioRate(arguments_); }

void Dictation::emit(const std::map<std::string, std::string>& event) const {
  Json object = Json::object();
  for (const auto& [key, value] : event) object[key] = value;
  events_.write(object);
}

void Dictation::start() {
  if (stopping_ || finished_) return;
  // The locale goes by position, not by option: word 1 of the command line, or an empty string
  // when there is none.
  const std::string localeIdentifier = arguments_.size() > 1 ? arguments_[1] : std::string();
  std::unique_ptr<SpeechRecognizer> recognizer = services_.makeRecognizer(localeIdentifier);
  if (!recognizer || !recognizer->supportsOnDeviceRecognition()) {
    finish(problems::onDeviceUnavailable);
    return;
  }
  recognizer_ = std::move(recognizer);
  if (audioRate()) {
    // Host audio needs no microphone, so that consent counts as given; speech recognition consent
    // is still asked for.
    mainThread_.post([this] { permissionStep(true); });
    return;
  }
  services_.requestMicrophoneAccess(
      [this](bool granted) { mainThread_.post([this, granted] { permissionStep(granted); }); });
}

void Dictation::permissionStep(bool granted) {
  if (stopping_ || finished_) return;
  if (!granted) {
    finish(problems::microphoneRefused);
    return;
  }
  services_.requestSpeechAuthorization(
      [this](int status) { mainThread_.post([this, status] { authorizationAnswer(status); }); });
}

void Dictation::authorizationAnswer(int status) {
  if (stopping_ || finished_) return;
  if (status == DictationServices::authorized) {
    record();
  } else {
    finish(problems::speechRecognitionRefused);
  }
}

void Dictation::record() {
  if (!recognizer_->isAvailable()) {
    finish(problems::recognizerUnavailable);
    return;
  }
  // The request must exist before recordMicrophone(), because the tap copies the pointer when it
  // is installed.
  request_ = recognizer_->makeRequest();
  // The handler runs on the recognizer's thread: it only hands over.
  task_ = recognizer_->startTask(request_, [this](std::optional<RecognitionResult> result, bool error) {
    mainThread_.post([this, result = std::move(result), error] { handleResult(result, error); });
  });

  std::optional<double> rate = audioRate();
  if (!rate) {
    if (!recordMicrophone()) return;
  } else if (!(*rate >= lowestAudioRate && *rate <= highestAudioRate)) {
    // The negated range also brings NaN here, since strtod reads "nan" and every comparison with
    // it is false; 8000 and 48000 themselves pass.
    finish(problems::unsupportedSampleRate);
    return;
  }
  emit({{"status", "listening"}});
  // This timer is not withdrawn when the session stops early; stop() then returns at its first
  // test.
  mainThread_.after(sessionLimit, [this] { stop(); });
}

bool Dictation::recordMicrophone() {
  const AudioFormat format = engine_->inputFormat();
  if (!(format.sampleRate > 0) || format.channels == 0) {
    finish(problems::noMicrophone);
    return false;
  }
  // The tap runs on the audio thread, so it holds the request itself and
  // reads no session field.
  engine_->installTap(tapFrames, format,
                      [request = request_](AudioBuffer buffer) { request->appendAudio(std::move(buffer)); });
  // Set before the engine starts, so that a failed start still removes the tap through finish().
  tapped_ = true;
  engine_->prepare();
  if (!engine_->start()) {
    finish(problems::microphoneCouldNotStart);
    return false;
  }
  return true;
}

void Dictation::handleResult(const std::optional<RecognitionResult>& result, bool error) {
  if (finished_) return;
  if (result) {
    // The text goes out before any ending, so a result that is final, or that comes with an error,
    // is not lost.
    emit({{"text", result->formattedText}});
    if (result->isFinal) {
      finish();
      return;
    }
  }
  if (error) {
    // After a stop an error is how some recognitions end, not a failure.
    if (stopping_) {
      finish();
    } else {
      finish(problems::voiceTypingStopped);
    }
  }
}

void Dictation::stop() {
  if (stopping_ || finished_) return;
  stopping_ = true;
  // This ends the audio but does not cancel the task, so the final text can still arrive during
  // the grace time. A session left alone stops 55 s after "listening" and ends at about 57 s.
  releaseMicrophone();
  emit({{"status", "stopping"}});
  mainThread_.after(graceTime, [this] { finish(); });
}

void Dictation::endOfInput() {
  if (stopping_) return;
  finish();
}

void Dictation::finish(std::optional<std::string> problem) {
  if (finished_) return;
  finished_ = true;
  releaseMicrophone();
  // Results posted before the cancel may still be queued; handleResult() drops them because
  // finished_ is already set. task_ is null when the session ends before record().
  if (task_) task_->cancel();
  if (problem) {
    emit({{"status", "ended"}, {"problem", *problem}});
  } else {
    emit({{"status", "ended"}});
  }
  services_.exitProcess(0);
}

void Dictation::releaseMicrophone() {
  engine_->stop();
  // stop() and then finish() both come through here; the flag lets the tap be removed once, while
  // the engine's stop and endAudio() are repeated.
  if (tapped_) {
    engine_->removeTap();
    tapped_ = false;
  }
  if (request_) request_->endAudio();
}

void Dictation::appendAudio(const LineReader::Line& line) {
  if (finished_) return;
  std::optional<double> rate = audioRate();
  // Chunks are taken only in host-audio mode, from record() until a stop; at other times before
  // the ending, one ends the session with a problem.
  if (stopping_ || !rate || !request_) {
    finish(problems::invalidAudioChunk);
    return;
  }
  std::optional<std::vector<std::uint8_t>> bytes = decodeAudioChunk(line, audioBytes_);
  if (!bytes) {
    finish(problems::invalidAudioChunk);
    return;
  }
  // Counted only after a chunk decodes: after two chunks of 640 bytes, the third is decoded
  // against 1280.
  audioBytes_ += static_cast<std::int64_t>(bytes->size());
  request_->appendAudio(AudioBuffer{AudioFormat{*rate, 1, SampleType::int16}, std::move(*bytes)});
}

}  // namespace kilvra::dictation
