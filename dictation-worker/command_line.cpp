#include "dictation-worker/command_line.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace kilvra::dictation {

namespace {
bool contains(const std::vector<std::string>& arguments, const std::string& word) {
  return std::find(arguments.begin(), arguments.end(), word) != arguments.end();
}
}  // namespace

WorkerMode workerModeOf(const std::vector<std::string>& arguments) {
  if (contains(arguments, "--check")) return WorkerMode::check;
  if (contains(arguments, "--check-wait")) return WorkerMode::checkWait;
  return WorkerMode::dictation;
}

std::optional<std::string> wordAfter(const std::vector<std::string>& arguments, const std::string& option) {
  auto found = std::find(arguments.begin(), arguments.end(), option);
  if (found == arguments.end() || std::next(found) == arguments.end()) return std::nullopt;
  return *std::next(found);
}

std::optional<double> parseAudioRate(const std::vector<std::string>& arguments) {
  auto word = wordAfter(arguments, "--audio");
  if (!word || word->empty()) return std::nullopt;
  switch (word->front()) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
      return std::nullopt;
  }
  // The number is read in the C locale whatever the process locale is, so a
  // decimal comma never changes what "44100.5" means.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const char* begin = word->c_str();
  char* end = nullptr;
  double value = strtod_l(begin, &end, cLocale);
  // A zero byte inside the word would end strtod early; the whole word must be consumed.
  if (end != begin + word->size()) return std::nullopt;
  return value;
}

}  // namespace kilvra::dictation
