#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "common/output.h"
#include "speech-output/synthesizer.h"

namespace kilvra::speech {

// Largest PCM chunk carried by one audio event, before base64.
inline constexpr std::size_t audioChunkBytes = 32768;
// Largest amount of PCM one reply may deliver.
inline constexpr std::int64_t emittedBytesLimit = 16'000'000;

// One float sample as a signed 16-bit value: scaled by 32767 in single
// precision, clamped (not-a-number counts as loud), truncated toward zero.
std::int16_t pcmSample(float sample);

// What the buffer callback makes of one buffer, on the synthesizer's thread.
struct IgnoredBuffer {};
struct EndOfAudio {};
struct UnsupportedFormat {};
struct ConvertedAudio {
  std::vector<std::uint8_t> bytes;  // 16-bit little-endian PCM of the first channel
  double sampleRate = 0;
};
using BufferOutcome = std::variant<IgnoredBuffer, EndOfAudio, UnsupportedFormat, ConvertedAudio>;

BufferOutcome convertBuffer(const AudioBuffer& buffer);

// The audio events for one delivery, one per chunk of at most audioChunkBytes.
std::vector<Json> audioEvents(std::span<const std::uint8_t> bytes, double sampleRate);

}  // namespace kilvra::speech
