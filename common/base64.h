#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kilvra {

// RFC 4648 base64 with the standard alphabet and "=" padding, no line breaks.
std::string base64Encode(std::span<const std::uint8_t> bytes);

// Strict decoding: the length must be a multiple of four, only the standard
// alphabet may appear, padding only at the end. White space, line breaks and
// the URL-safe alphabet are refused, and so are pad bits that are not zero
// ("AAB="), so that any text that decodes encodes back to itself. Nothing on
// any fault.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace kilvra
