#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kilvra {

using Json = nlohmann::json;

// Writes `text` and one line feed to the descriptor with a single write call
// (repeated only for what a partial write left over), so a line never
// interleaves with another and never waits in a buffer. A non-blocking
// descriptor that is full is waited on, so a line is never cut short. Returns
// false when the descriptor refuses the bytes.
bool writeLine(int fd, std::string_view text);

// Serialises `value` compactly and writes it as one line on standard output.
// A value that cannot be serialised writes nothing.
bool emitLine(const Json& value);

// The compact serialisation; bytes of a string that are not valid UTF-8 are
// replaced by U+FFFD, one per invalid sequence, so no event is lost to them.
std::optional<std::string> compactJson(const Json& value);

// Parses one line; nothing when it is not JSON. Never throws.
std::optional<Json> parseJson(std::string_view text);

}  // namespace kilvra
