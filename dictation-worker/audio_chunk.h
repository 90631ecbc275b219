#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/line_reader.h"

namespace kilvra::dictation {

// Bounds on host-supplied audio: one line, one decoded chunk, and one
// session (60 seconds at 48,000 frames per second, whatever the rate).
inline constexpr std::size_t audioLineLimit = 90'000;
inline constexpr std::size_t audioChunkLimit = 65'536;
inline constexpr std::int64_t audioSessionLimit = 5'760'000;

// The PCM bytes of one audio-chunk line {"audio": base64, other string keys
// ignored}, or nothing when the line must be refused: over-long, not a JSON
// object of strings, no "audio", not strict base64, an empty, odd or
// over-sized chunk, or one that would take the session past its total given
// the `audioBytes` already accepted.
std::optional<std::vector<std::uint8_t>> decodeAudioChunk(const LineReader::Line& line, std::int64_t audioBytes);

}  // namespace kilvra::dictation
