#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kilvra::windowcontrol {

// Window property text as valid UTF-8: the JSON writer refuses anything
// else, and a client may set any bytes it likes. Invalid sequences become
// U+FFFD; trailing NUL terminators are dropped.
std::string validUtf8(std::string_view bytes);

// ICCCM STRING properties are ISO 8859-1.
std::string latin1ToUtf8(std::string_view bytes);

// How a WM_NAME value is encoded, as its property type says.
enum class TitleEncoding { utf8, compoundText, latin1 };

// Compound text as UTF-8, through the X library; nothing when it cannot.
using CompoundTextDecoder = std::function<std::optional<std::string>(std::string_view bytes)>;

// A WM_NAME value as valid UTF-8: UTF-8 as it is, compound text through
// `decodeCompoundText` when it holds designations (escape sequences), and
// everything else, undecodable compound text included, as ISO 8859-1.
std::string titleText(TitleEncoding encoding, std::string_view bytes, const CompoundTextDecoder& decodeCompoundText);

}  // namespace kilvra::windowcontrol
