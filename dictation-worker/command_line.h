#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kilvra::dictation {

// The worker's command line is a set of words: each option is found by its
// first occurrence anywhere in the list (program name at position 0).

enum class WorkerMode { check, checkWait, dictation };

// "--check" wins over "--check-wait"; without either a session is started.
WorkerMode workerModeOf(const std::vector<std::string>& arguments);

// The word right after the first occurrence of `option`; nothing when the
// option is absent or last.
std::optional<std::string> wordAfter(const std::vector<std::string>& arguments, const std::string& option);

// The host-audio sample rate: the word after "--audio" read whole as a C-locale
// strtod number with no leading white space. No range test here.
std::optional<double> parseAudioRate(const std::vector<std::string>& arguments);

}  // namespace kilvra::dictation
