// The session as far as check-and-wait mode needs it: no recognition request
// ever exists here, so audio is always refused and stop has nothing to wait for.
#include "dictation-worker/dictation.h"

#include <chrono>
#include <unistd.h>

#include "common/output.h"
#include "dictation-worker/command_line.h"

namespace kilvra::dictation {

namespace {
constexpr auto graceDelay = std::chrono::milliseconds(2000);
constexpr char refusedChunk[] = "Invalid or out-of-order audio chunk.";
constexpr char noRecognizer[] = "On-device voice typing is unavailable for this Mac’s language. Try another system language.";
}  // namespace

Dictation::Dictation(Scheduler& mainThread, std::vector<std::string> arguments, DictationServices& services)
    : mainThread_(mainThread), arguments_(std::move(arguments)), services_(services) {}

void Dictation::start() {
  if (stopping_ || finished_) return;
  finish(noRecognizer);
}

void Dictation::stop() {
  if (stopping_ || finished_) return;
  stopping_ = true;
  emit({{"status", "stopping"}});
  mainThread_.after(graceDelay, [this] { finish(); });
}

void Dictation::finish(std::optional<std::string> problem) {
  if (finished_) return;
  finished_ = true;
  if (problem) {
    emit({{"status", "ended"}, {"problem", *problem}});
  } else {
    emit({{"status", "ended"}});
  }
  services_.exitProcess(0);
}

void Dictation::appendAudio(const LineReader::Line&) {
  if (finished_) return;
  finish(refusedChunk);
}

std::optional<double> Dictation::audioRate() const { return parseAudioRate(arguments_); }

void Dictation::emit(const std::map<std::string, std::string>& event) {
  Json object(event);
  if (auto text = compactJson(object)) writeLine(STDOUT_FILENO, *text);
}

}  // namespace kilvra::dictation
