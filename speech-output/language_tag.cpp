/*
 * Turns a hyphenated language name into a tag in one pass over its lower-cased subtags. Position,
 * length and character class decide whether a subtag is kept in place, and in what case. Whatever
 * fits no rule is gathered and written last, behind "x".
 */
#include "speech-output/language_tag.h"

#include <cctype>
#include <vector>

namespace kilvra::speech {

namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

bool allOf(std::string_view text, int (*test)(int)) {
  for (char c : text) {
    if (!test(static_cast<unsigned char>(c))) return false;
  }
  // An empty text fails, although no character in it failed the test.
  return !text.empty();
}

bool isVariant(std::string_view subtag) {
  if (!allOf(subtag, std::isalnum)) return false;
  if (subtag.size() >= 5 && subtag.size() <= 8) return true;
  return subtag.size() == 4 && std::isdigit(static_cast<unsigned char>(subtag[0]));
}

}  // namespace

std::string bcp47Tag(std::string_view language) {
  std::vector<std::string> subtags;
  std::size_t begin = 0;
  // With `<=`, an empty name still takes one turn, adds no subtag and ends as "und". Doubled or
  // trailing hyphens add nothing either.
  while (begin <= language.size()) {
    std::size_t end = language.find('-', begin);
    if (end == std::string_view::npos) end = language.size();
    if (end > begin) subtags.push_back(lower(language.substr(begin, end - begin)));
    begin = end + 1;
  }
  if (subtags.empty()) return "und";
  // Subtags are appended, not joined with "-" + subtag: GCC 12 at -O3 reports a
  // false -Wrestrict inside that operator+.
  std::string tag = subtags[0];
  // Kept apart because nothing but private-use subtags may follow "x": "en-us-nyc-1996" becomes
  // "en-US-1996-x-nyc".
  std::vector<std::string> privateUse;
  bool inPrivateUse = false;
  bool regionSeen = false;
  for (std::size_t i = 1; i < subtags.size(); ++i) {
    std::string subtag = subtags[i];
    // After an "x" in the name, even "us" is no longer taken as a region.
    if (inPrivateUse) {
      privateUse.push_back(subtag);
    } else if (subtag == "x") {
      inPrivateUse = true;
    } else if (!regionSeen && i <= 2 && subtag.size() == 4 && allOf(subtag, std::isalpha)) {
      // A script has to come before the region, as the first or second subtag after the language.
      subtag[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(subtag[0])));
      tag.append("-").append(subtag);
    } else if (!regionSeen && ((subtag.size() == 2 && allOf(subtag, std::isalpha)) ||
                               (subtag.size() == 3 && allOf(subtag, std::isdigit)))) {
      for (char& c : subtag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      tag.append("-").append(subtag);
      regionSeen = true;
    } else if (i == 1 && subtag.size() == 3 && allOf(subtag, std::isalpha)) {
      tag.append("-").append(subtag);  // an extended language subtag, as in "zh-yue"
    } else if (isVariant(subtag)) {
      tag.append("-").append(subtag);
    } else {
      privateUse.push_back(subtag);
    }
  }
  if (!privateUse.empty()) {
    tag += "-x";
    // Longer subtags are cut to eight characters, the most BCP 47 allows.
    for (const auto& subtag : privateUse) tag.append("-").append(subtag, 0, 8);
  }
  return tag;
}

}  // namespace kilvra::speech
