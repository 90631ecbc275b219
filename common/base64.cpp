/*
 * Turns bytes into base64 text and back. Both directions rest on one alphabet: the encoder indexes
 * it, and the decoder looks characters up in a reverse table built from it at compile time, so the
 * two cannot drift apart.
 */
#include "common/base64.h"

#include <array>

namespace kilvra {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeDecodeTable() {
  std::array<std::int8_t, 256> table{};
  // Bytes outside the alphabet stay at -1. That includes '=', so padding in the wrong place fails
  // like any stray character.
  for (auto& entry : table) entry = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto decodeTable = makeDecodeTable();

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.resize((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  std::size_t o = 0;
  const std::size_t whole = bytes.size() / 3 * 3;
  for (; i < whole; i += 3) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out[o++] = alphabet[(v >> 18) & 63];
    out[o++] = alphabet[(v >> 12) & 63];
    out[o++] = alphabet[(v >> 6) & 63];
    out[o++] = alphabet[v & 63];
  }
  std::size_t rest = bytes.size() - whole;
  if (rest > 0) {
    // The missing bytes count as zero bits. The single byte 0xFF gives the indexes 63 and 48,
    // hence "/w==".
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out[o++] = alphabet[(v >> 18) & 63];
    out[o++] = alphabet[(v >> 12) & 63];
    out[o++] = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 - padding);
  const std::size_t body = text.size() - padding;
  std::uint32_t accumulated = 0;
  int bits = 0;
  for (std::size_t i = 0; i < body; ++i) {
    std::int8_t v = decodeTable[static_cast<unsigned char>(text[i])];
    if (v < 0) return std::nullopt;
    // At most 6 bits are left from before and 6 are added, so 16 bits hold all that is pending and
    // older bits can be dropped.
    accumulated = ((accumulated << 6) | static_cast<std::uint32_t>(v)) & 0xFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((accumulated >> bits) & 0xFF));
    }
  }
  // The bits left over before the padding must be zero: otherwise two texts
  // ("AAA=" and "AAB=") would decode to the same bytes, and a decoded chunk
  // would not encode back to the text it came from.
  if ((accumulated & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace kilvra
