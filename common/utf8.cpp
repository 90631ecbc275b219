/*
 * Decodes, checks, repairs and encodes UTF-8. Decoding rests on a table that gives each lead byte
 * its sequence length and the range allowed for its second byte. decodeAt applies it to a single
 * position, and isWellFormed stops at the first failure. codePoints and replaceInvalid share one
 * walk, which steps over good sequences whole and over bad bytes as the chosen Replacement says.
 */
#include "common/utf8.h"

namespace kilvra::utf8 {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The range a sequence's second byte must fall in, which is what rules out
// overlong forms, surrogates and values above U+10FFFF without decoding.
struct Lead {
  std::size_t length = 0;  // 0: this byte never begins a sequence
  unsigned char secondLow = 0x80, secondHigh = 0xBF;
};

// C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so they get length
// 0, as do stray continuation bytes. The narrowed ranges do the rest: ED A0 80 would be the
// surrogate U+D800, and F4 90 80 80 would be U+110000.
Lead leadOf(unsigned char byte) {
  if (byte < 0x80) return {1};
  if (byte >= 0xC2 && byte <= 0xDF) return {2};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {};
}

// How many bytes from `position` on are a prefix of a well-formed sequence
// (at least one): the part one U+FFFD stands for under maximalSubpart.
std::size_t maximalSubpartAt(std::string_view bytes, std::size_t position) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const Lead lead = leadOf(byte(position));
  std::size_t length = 1;
  if (lead.length < 2) return length;
  if (position + 1 >= bytes.size()) return length;
  const unsigned char second = byte(position + 1);
  if (second < lead.secondLow || second > lead.secondHigh) return length;
  ++length;
  while (length < lead.length && position + length < bytes.size() && isContinuation(byte(position + length))) ++length;
  return length;
}

// Emits the code point with its original bytes, or U+FFFD with an empty view for bad input. Each
// pass advances by at least one byte, so the loop ends.
template <class Emit>
void walk(std::string_view bytes, Replacement replacement, Emit emit) {
  std::size_t position = 0;
  while (position < bytes.size()) {
    if (auto decoded = decodeAt(bytes, position)) {
      emit(decoded->codePoint, bytes.substr(position, decoded->length));
      position += decoded->length;
      continue;
    }
    emit(replacementCharacter, std::string_view());
    // For E2 82 41, eachByte emits two replacements before the A, while maximalSubpart skips E2 82
    // together and emits one.
    position += replacement == Replacement::eachByte ? 1 : maximalSubpartAt(bytes, position);
  }
}

}  // namespace

std::optional<Decoded> decodeAt(std::string_view bytes, std::size_t position) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char first = byte(position);
  const Lead lead = leadOf(first);
  // The length is checked before any later byte is read, so a sequence cut short at the end gives
  // nothing.
  if (lead.length == 0 || position + lead.length > bytes.size()) return std::nullopt;
  if (lead.length == 1) return Decoded{first, 1};
  const unsigned char second = byte(position + 1);
  if (second < lead.secondLow || second > lead.secondHigh) return std::nullopt;
  // Keeps the lead byte's payload bits: for E2 82 AC the mask is 0F, leaving 2, and the two
  // continuation bytes then make it 82 and 20AC.
  char32_t value = first & (0x7F >> lead.length);
  for (std::size_t k = 1; k < lead.length; ++k) {
    if (!isContinuation(byte(position + k))) return std::nullopt;
    value = (value << 6) | (byte(position + k) & 0x3F);
  }
  return Decoded{value, lead.length};
}

bool isWellFormed(std::string_view bytes) {
  for (std::size_t position = 0; position < bytes.size();) {
    auto decoded = decodeAt(bytes, position);
    if (!decoded) return false;
    position += decoded->length;
  }
  return true;
}

std::u32string codePoints(std::string_view bytes, Replacement replacement) {
  std::u32string out;
  // No code point takes less than one byte, so this is always enough room.
  out.reserve(bytes.size());
  walk(bytes, replacement, [&](char32_t codePoint, std::string_view) { out.push_back(codePoint); });
  return out;
}

std::string replaceInvalid(std::string_view bytes, Replacement replacement) {
  std::string out;
  out.reserve(bytes.size());
  walk(bytes, replacement, [&](char32_t codePoint, std::string_view original) {
    // A decoded sequence is never empty, so an empty view can only mean a replacement. One bad
    // byte grows to three here, so the result may outgrow the reservation.
    if (original.empty()) append(out, codePoint);
    else out.append(original);
  });
  return out;
}

// The value is not checked, so callers must pass a scalar value. U+FFFD takes the three-byte
// branch and becomes EF BF BD.
void append(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

}  // namespace kilvra::utf8
