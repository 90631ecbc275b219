#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// UTF-8 for every program. Well-formed means what the JSON reader accepts:
// no overlong form, no surrogate (U+D800 to U+DFFF), nothing above U+10FFFF,
// no sequence cut short and no stray continuation byte. Text that came
// through the JSON reader is already well-formed; text from elsewhere (window
// properties, process names, files) may not be, so each caller names what
// becomes of bad bytes: decodeAt reports them, and Replacement picks how
// they turn into U+FFFD. Pure functions, no state.
namespace kilvra::utf8 {

inline constexpr char32_t replacementCharacter = 0xFFFD;

// How bytes that are not well-formed are replaced by U+FFFD.
enum class Replacement {
  // One U+FFFD for every byte that does not begin a well-formed sequence,
  // then decoding resumes at the next byte. Window-property text uses this.
  eachByte,
  // One U+FFFD for each maximal ill-formed subpart (the longest prefix of a
  // well-formed sequence, or one byte), as Unicode recommends; the JSON
  // writer replaces the bytes of event strings this way.
  maximalSubpart,
};

// One code point read from the bytes and how many bytes it took.
struct Decoded {
  char32_t codePoint = 0;
  std::size_t length = 0;
};

// The code point that starts at `position` (which must be inside `bytes`),
// or nothing when the bytes there do not begin a well-formed sequence.
std::optional<Decoded> decodeAt(std::string_view bytes, std::size_t position);

bool isWellFormed(std::string_view bytes);

// Every code point of `bytes`, bad bytes replaced as `replacement` says.
std::u32string codePoints(std::string_view bytes, Replacement replacement);

// `bytes` as well-formed UTF-8, bad bytes replaced as `replacement` says;
// well-formed text comes back unchanged.
std::string replaceInvalid(std::string_view bytes, Replacement replacement);

// Appends the UTF-8 form of a Unicode scalar value.
void append(std::string& out, char32_t codePoint);

}  // namespace kilvra::utf8
