/*
 * Turns one input line into a checked reply request, or into nothing. The checks run from the JSON
 * shape to the content of the text, and each refusal looks the same to the caller.
 */
#include "speech-output/request.h"

#include "common/json_line.h"
#include "common/utf8.h"

namespace kilvra::speech {

namespace {

bool isWhiteSpaceOrLineBreak(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x202F: case 0x205F: case 0x3000: case 0x2028: case 0x2029:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

bool isBlank(std::string_view text) {
  // Bytes that are not well-formed UTF-8 (the JSON reader lets none
  // through) are not white space either.
  for (std::size_t position = 0; position < text.size();) {
    // Steps by whole code points: U+3000 is one blank of three bytes.
    auto decoded = utf8::decodeAt(text, position);
    if (!decoded || !isWhiteSpaceOrLineBreak(decoded->codePoint)) return false;
    position += decoded->length;
  }
  // Empty text gets here without a loop turn, so it counts as blank.
  return true;
}

std::optional<ReplyRequest> readReplyRequest(const LineReader::Line& line) {
  auto parsed = readObjectLine(line, requestLineLimit);
  if (!parsed) return std::nullopt;
  // Must precede the string reads below, which would throw on a number or null. Members with
  // unknown names are checked too.
  for (const auto& member : parsed->items()) {
    if (!member.value().is_string()) return std::nullopt;
  }
  auto text = parsed->find("text");
  if (text == parsed->end()) return std::nullopt;
  ReplyRequest request;
  request.text = text->get<std::string>();
  if (isBlank(request.text)) return std::nullopt;
  if (request.text.size() > textByteLimit) return std::nullopt;
  if (auto voice = parsed->find("voice"); voice != parsed->end()) request.voice = voice->get<std::string>();
  return request;
}

}  // namespace kilvra::speech
