#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/line_reader.h"

namespace kilvra::speech {

// Longest request line, in bytes without its terminator.
inline constexpr std::size_t requestLineLimit = 65536;
// Longest reply text, in UTF-8 bytes as sent.
inline constexpr std::size_t textByteLimit = 8192;

// A reply request that passed validation.
struct ReplyRequest {
  std::string text;   // exactly as sent, not trimmed
  std::string voice;  // empty: the default voice
};

// Validates one request line: within the line limit, JSON, an object whose
// members are all strings, a "text" that is not blank and at most
// textByteLimit bytes. Nothing when any of these fails.
std::optional<ReplyRequest> readReplyRequest(const LineReader::Line& line);

// True when `text` holds nothing but white space and line breaks (Unicode
// space separators, line and paragraph separators, tab, LF, VT, FF, CR, NEL).
bool isBlank(std::string_view text);

}  // namespace kilvra::speech
