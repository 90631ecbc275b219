#include "speech-output/request.h"

#include "common/output.h"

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

// Decodes the code point at `position` of valid UTF-8 (the JSON reader has
// already refused anything else) and moves past it.
char32_t nextCodePoint(std::string_view text, std::size_t& position) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(position);
  int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (int i = 1; i < length && position + i < text.size(); ++i) value = (value << 6) | (byte(position + i) & 0x3F);
  position += static_cast<std::size_t>(length);
  return value;
}

}  // namespace

bool isBlank(std::string_view text) {
  std::size_t position = 0;
  while (position < text.size()) {
    if (!isWhiteSpaceOrLineBreak(nextCodePoint(text, position))) return false;
  }
  return true;
}

std::optional<ReplyRequest> readReplyRequest(const LineReader::Line& line) {
  if (line.overLimit || line.text.size() > requestLineLimit) return std::nullopt;
  auto parsed = parseJson(line.text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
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
