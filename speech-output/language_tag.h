#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speech-output/synthesizer.h"

namespace kilvra::speech {

// A BCP 47 tag for an espeak-ng language name ("en-gb" -> "en-GB",
// "cmn-latn-pinyin" -> "cmn-Latn-pinyin", "en-us-nyc" -> "en-US-x-nyc"):
// region and script subtags get their usual case, and subtags that are not
// valid BCP 47 variants move behind a private-use "x".
std::string bcp47Tag(std::string_view language);

// The voices tried, in order, when a request names none: flite's "slt"
// when it can be loaded, otherwise espeak-ng's American, then British, English.
inline constexpr const char* defaultVoiceIdentifiers[] = {"flite:slt", "espeak-ng:gmw/en-US", "espeak-ng:gmw/en"};

}  // namespace kilvra::speech
