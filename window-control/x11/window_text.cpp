/*
 * Turns raw window property bytes into UTF-8: titleText picks one of the two converters by
 * encoding, and both strip trailing NULs first.
 */
#include "window-control/x11/window_text.h"

#include "common/utf8.h"

namespace kilvra::windowcontrol {

namespace {

std::string_view withoutTerminators(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  return bytes;
}

}  // namespace

std::string validUtf8(std::string_view input) {
  return utf8::replaceInvalid(withoutTerminators(input), utf8::Replacement::eachByte);
}

std::string latin1ToUtf8(std::string_view input) {
  std::string out;
  // A Latin-1 byte takes at most two bytes in UTF-8: 0xE9 becomes C3 A9.
  out.reserve(input.size() * 2);
  // The cast keeps 0xE9 at 233; where plain char is signed it would be -23.
  for (char c : withoutTerminators(input)) utf8::append(out, static_cast<unsigned char>(c));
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
