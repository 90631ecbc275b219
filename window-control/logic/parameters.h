#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/output.h"

namespace kilvra::windowcontrol {

// Typed reads of request parameters. Each yields nothing when the key is
// missing or its value is not exactly of the wanted kind: an integer read
// takes any JSON number whose value is integral and inside the type's range
// (12.0 is 12; 12.5, "12" and true are nothing).
std::optional<std::string> readText(const Json& request, const char* key);
std::optional<std::uint32_t> readUnsigned32(const Json& request, const char* key);
std::optional<std::int32_t> readSigned32(const Json& request, const char* key);
std::optional<double> readNumber(const Json& request, const char* key);
std::optional<bool> readFlag(const Json& request, const char* key);

}  // namespace kilvra::windowcontrol
