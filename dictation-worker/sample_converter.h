#pragma once

#include <cstdint>
#include <vector>

#include <soxr.h>

#include "dictation-worker/audio_buffer.h"

namespace kilvra::dictation {

// Turns buffers of any rate, channel count and sample type into the
// recognizer's mono 16-bit samples at one fixed rate, keeping the
// resampler's state across buffers so a stream converts seamlessly. Audio
// already in the target shape passes through untouched.
class SampleConverter {
 public:
  explicit SampleConverter(double outputRate);
  ~SampleConverter();
  SampleConverter(const SampleConverter&) = delete;
  SampleConverter& operator=(const SampleConverter&) = delete;

  // Appends the converted samples of `buffer` to `output`.
  void convert(const AudioBuffer& buffer, std::vector<std::int16_t>& output);
  // Appends what the resampler still holds at the end of the stream.
  void flush(std::vector<std::int16_t>& output);

 private:
  void drain(const float* input, std::size_t frames, std::vector<std::int16_t>& output);

  double outputRate_;
  double inputRate_ = 0;
  soxr_t resampler_ = nullptr;
  std::vector<float> mono_;
};

}  // namespace kilvra::dictation
