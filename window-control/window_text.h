#pragma once

#include <string>
#include <string_view>

namespace kilvra::windowcontrol {

// Window property text as valid UTF-8: the JSON writer refuses anything
// else, and a client may set any bytes it likes. Invalid sequences become
// U+FFFD; trailing NUL terminators are dropped.
std::string validUtf8(std::string_view bytes);

// ICCCM STRING properties are ISO 8859-1.
std::string latin1ToUtf8(std::string_view bytes);

}  // namespace kilvra::windowcontrol
