#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kilvra::dictation {

enum class SampleType { int16, float32 };

// The shape of interleaved PCM: frames per second, channels, and the sample
// encoding (little-endian). A sample rate not above 0 or no channels means
// there is no audio source at all.
struct AudioFormat {
  double sampleRate = 0;
  unsigned channels = 0;
  SampleType sampleType = SampleType::int16;

  std::size_t bytesPerFrame() const { return channels * (sampleType == SampleType::int16 ? 2u : 4u); }
};

// One block of audio handed to the recognizer, its bytes exactly as captured
// or as the host sent them.
struct AudioBuffer {
  AudioFormat format;
  std::vector<std::uint8_t> bytes;

  std::size_t frameLength() const {
    std::size_t frame = format.bytesPerFrame();
    return frame == 0 ? 0 : bytes.size() / frame;
  }
};

}  // namespace kilvra::dictation
