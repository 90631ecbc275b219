#pragma once

#include <string>
#include <string_view>

namespace kilvra::speech {

// A BCP 47 tag for an espeak-ng language name ("en-gb" -> "en-GB",
// "cmn-latn-pinyin" -> "cmn-Latn-pinyin", "en-us-nyc" -> "en-US-x-nyc"):
// region and script subtags get their usual case, and subtags that are not
// valid BCP 47 variants move behind a private-use "x".
std::string bcp47Tag(std::string_view language);

}  // namespace kilvra::speech
