/*
 * Turns the command line and the input lines into calls on the speaker and the synthesizer. The
 * arguments are searched anew for each question, so their position doesn't matter. In a reply, the
 * reader thread runs readInput, whose handlers are queued to run on the main queue.
 */
#include "speech-output/entry.h"

#include <algorithm>

#include "speech-output/request.h"

namespace kilvra::speech {

namespace {
bool hasArgument(const std::vector<std::string>& arguments, const char* wanted) {
  return std::find(arguments.begin(), arguments.end(), wanted) != arguments.end();
}
}  // namespace

Mode modeOf(const std::vector<std::string>& arguments) {
  // The first match wins: "--voices --check" gives Mode::check.
  if (hasArgument(arguments, "--check")) return Mode::check;
  if (hasArgument(arguments, "--voices")) return Mode::voices;
  return Mode::reply;
}

bool renderRequested(const std::vector<std::string>& arguments) { return hasArgument(arguments, "--render"); }

Json voiceListEvent(Synthesizer& synthesizer) {
  Json entries = Json::array();
  for (const Voice& voice : synthesizer.speechVoices()) {
    entries.push_back(Json{{"id", voice.identifier}, {"name", voice.name}, {"language", voice.language}});
  }
  return Json{{"voices", std::move(entries)}};
}

InputHandlers inputHandlers(Speaker& speaker) {
  // The handlers hold a reference to the speaker, so it must outlive the last queued one.
  return {.stop = [&speaker] { speaker.finish(); },
          .abort = [&speaker] { speaker.finish(); },
          .line = [&speaker](const LineSplitter::Line& line) { speaker.start(line); },
          .endOfInput = [&speaker] { speaker.finish(); }};
}

void readInput(int input, Scheduler& mainQueue, Speaker& speaker) {
  readInputLines(input, requestLineLimit, waitingLineLimit, mainQueue, inputHandlers(speaker));
}

}  // namespace kilvra::speech
