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

void handleLine(Speaker& speaker, const LineReader::Line& line) {
  if (!line.overLimit && (line.text == "stop" || line.text == "abort")) return speaker.finish();
  speaker.start(line);
}

void handleEndOfInput(Speaker& speaker) { speaker.finish(); }

void readInput(int input, Scheduler& mainQueue, Speaker& speaker) {
  LineReader reader(input, requestLineLimit, /*stripCarriageReturn=*/true);
  while (auto line = reader.next()) {
    mainQueue.post([&speaker, line = std::move(*line)] { handleLine(speaker, line); });
  }
  mainQueue.post([&speaker] { handleEndOfInput(speaker); });
}

}  // namespace kilvra::speech
