#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Writing to the host. Every program's events and replies go out through one
// EventWriter: one compact JSON object per line, each line whole in a single
// write (so lines never interleave and never wait in a buffer), invalid UTF-8
// in strings replaced rather than the event lost, and a line the reader
// refused reported so the caller can take its own exit path. Tests construct
// one on a pipe or on a sink function instead of redirecting a descriptor.
namespace kilvra {

using Json = nlohmann::json;

// Writes all `length` bytes, repeating the write for what a partial write
// left over and waiting with poll while a non-blocking descriptor is full.
// False when the descriptor refuses the bytes (the reader has gone).
bool writeAll(int fd, const char* bytes, std::size_t length);

class EventWriter {
 public:
  // Receives one line without its line feed; false when it was refused.
  using Sink = std::function<bool(std::string_view line)>;

  // Writes to a descriptor, which the writer does not own.
  explicit EventWriter(int fd);
  explicit EventWriter(Sink sink);

  // Writes `event` as one compact line. False when the line was refused;
  // a value that cannot be serialised writes nothing and is not a refusal.
  bool write(const Json& event) const;

  // Writes text that is already one serialised line, and its line feed.
  bool writeLine(std::string_view text) const;

 private:
  Sink sink_;
};

// The compact serialisation; bytes of a string that are not valid UTF-8 are
// replaced by U+FFFD, one per maximal ill-formed subpart (as
// utf8::Replacement::maximalSubpart), so no event is lost to them.
std::optional<std::string> compactJson(const Json& value);

// Parses one line; nothing when it is not JSON. Never throws.
std::optional<Json> parseJson(std::string_view text);

// How deep arrays and objects may nest in an answer read from another
// program (a compositor, the shell, a helper of our own). Real answers nest
// a few dozen levels at most.
inline constexpr std::size_t answerDepthLimit = 128;

// The deepest nesting of arrays and objects in `text`, counted without
// parsing and without holding anything, stopping as soon as it passes
// `limit` (and then answering more than `limit`). Brackets inside strings do
// not count; whether the text is JSON at all is left to the parser.
std::size_t jsonDepth(std::string_view text, std::size_t limit);

// Parses an answer read from another program: nothing when it is longer
// than `sizeLimit` bytes or nests deeper than `depthLimit`, both checked
// before anything is parsed, or when it is not JSON. Never throws.
std::optional<Json> parseBoundedJson(std::string_view text, std::size_t sizeLimit,
                                     std::size_t depthLimit = answerDepthLimit);

}  // namespace kilvra
