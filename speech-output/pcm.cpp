/*
 * Converts the synthesizer's float buffers to 16-bit PCM bytes and cuts such bytes into JSON audio
 * events. Both steps are free of shared state, so the outcome depends on the arguments alone.
 */
#include "speech-output/pcm.h"

#include <algorithm>
#include <cmath>

#include "common/base64.h"

namespace kilvra::speech {

std::int16_t pcmSample(float sample) {
  float scaled = sample * 32767.0f;
  // The negated comparison also catches not-a-number, which would fail a plain one. Limiting comes
  // before the cast because casting an out-of-range float is undefined. 0.5 scales to 16383.5 and
  // gives 16383.
  float limited = !(scaled < 32767.0f) ? 32767.0f : std::max(scaled, -32768.0f);
  return static_cast<std::int16_t>(limited);
}

BufferOutcome convertBuffer(const AudioBuffer& buffer) {
  if (!buffer.pcm) return IgnoredBuffer{};
  // Tested before the channel data, since the buffer that marks the end carries none.
  if (buffer.frameLength == 0) return EndOfAudio{};
  if (buffer.floatChannelData.empty() || buffer.floatChannelData.front().size() < buffer.frameLength) {
    return UnsupportedFormat{};
  }
  const float* samples = buffer.floatChannelData.front().data();
  ConvertedAudio converted;
  converted.bytes.resize(2 * static_cast<std::size_t>(buffer.frameLength));
  std::uint8_t* out = converted.bytes.data();
  for (std::uint32_t i = 0; i < buffer.frameLength; ++i) {
    // Unsigned, so the split into low and high byte is plain: -2 is 0xFFFE, written as FE, FF.
    auto value = static_cast<std::uint16_t>(pcmSample(samples[i]));
    *out++ = static_cast<std::uint8_t>(value & 0xFF);
    *out++ = static_cast<std::uint8_t>(value >> 8);
  }
  converted.sampleRate = buffer.sampleRate;
  return converted;
}

std::vector<Json> audioEvents(std::span<const std::uint8_t> bytes, double sampleRate) {
  std::vector<Json> events;
  // Whole rates are written as integers ("16000", not "16000.0").
  Json rate = std::trunc(sampleRate) == sampleRate && std::abs(sampleRate) < 1e15
                  ? Json(static_cast<std::int64_t>(sampleRate))
                  : Json(sampleRate);
  // 70000 bytes give chunks of 32768, 32768 and 4464. The even chunk size never splits a sample,
  // and empty input gives no events.
  for (std::size_t offset = 0; offset < bytes.size(); offset += audioChunkBytes) {
    auto chunk = bytes.subspan(offset, std::min(audioChunkBytes, bytes.size() - offset));
    events.push_back(Json{{"audio", base64Encode(chunk)},
                          {"sampleRate", rate},
                          {"encoding", "pcm_s16le"},
                          {"channels", 1}});
  }
  return events;
}

}  // namespace kilvra::speech
