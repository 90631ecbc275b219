/*
 * Turns raw window property bytes into UTF-8. titleText picks the route: UTF-8 input is validated,
 * compound text holding an escape byte goes through the supplied decoder and is then validated,
 * and the rest, including compound text the decoder gives up on, is read as Latin-1.
 */
#include "window-control/window_text.h"
#include <cstdint>

namespace kilvra::windowcontrol {

namespace {

std::string_view withoutTerminators(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  return bytes;
}

}  // namespace

std::string validUtf8(std::string_view input) {
  std::string_view bytes = withoutTerminators(input);
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    std::size_t length = 0;
    std::uint32_t minimum = 0, code = 0;
    if (c < 0x80) length = 1, code = c;
    else if ((c & 0xE0) == 0xC0) length = 2, code = c & 0x1F, minimum = 0x80;
    else if ((c & 0xF0) == 0xE0) length = 3, code = c & 0x0F, minimum = 0x800;
    else if ((c & 0xF8) == 0xF0) length = 4, code = c & 0x07, minimum = 0x10000;
    // Tested before the continuation bytes are read, so a sequence cut off at the end never reads
    // past it.
    bool valid = length > 0 && i + length <= n;
    for (std::size_t k = 1; valid && k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) valid = false;
      else code = (code << 6) | (p[i + k] & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and codes
    // above 0x10FFFF fail too.
    valid = valid && code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (valid) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      // Only one byte is skipped, so a good character after a broken lead survives: E2 41 gives
      // U+FFFD and then A.
      ++i;
    }
  }
  return out;
}

std::string latin1ToUtf8(std::string_view input) {
  std::string_view bytes = withoutTerminators(input);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Two bytes suffice for 0x80 to 0xFF, hence the doubled reserve: E9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string titleText(TitleEncoding encoding, std::string_view bytes, const CompoundTextDecoder& decodeCompoundText) {
  if (encoding == TitleEncoding::utf8) return validUtf8(bytes);
  if (encoding == TitleEncoding::compoundText && bytes.find('\x1b') != std::string_view::npos) {
    if (auto decoded = decodeCompoundText(bytes)) return validUtf8(*decoded);
  }
  // STRING, and compound text without designations, are ISO 8859-1.
  return latin1ToUtf8(bytes);
}

}  // namespace kilvra::windowcontrol
