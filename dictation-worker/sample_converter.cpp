/*
 * Averages the channels of each buffer into floats and runs them through one soxr resampler that
 * lives from buffer to buffer. convert() creates it when first needed and flush() ends it, so the
 * caller must flush after the last buffer to get the tail. Both append to the output through
 * drain().
 */
#include "dictation-worker/sample_converter.h"

#include <cstring>

namespace kilvra::dictation {

SampleConverter::SampleConverter(double outputRate) : outputRate_(outputRate) {}

SampleConverter::~SampleConverter() {
  if (resampler_) soxr_delete(resampler_);
}

void SampleConverter::convert(const AudioBuffer& buffer, std::vector<std::int16_t>& output) {
  const AudioFormat& format = buffer.format;
  const std::size_t frames = buffer.frameLength();
  if (frames == 0) return;

  // The direct copy is barred while a resampler exists, since its held samples must come out
  // before these.
  if (format.sampleRate == outputRate_ && format.channels == 1 && format.sampleType == SampleType::int16 &&
      !resampler_) {
    const std::size_t start = output.size();
    output.resize(start + frames);
    std::memcpy(output.data() + start, buffer.bytes.data(), frames * sizeof(std::int16_t));
    return;
  }

  // Mix down to one channel of floats: the model hears one voice.
  mono_.assign(frames, 0.0f);
  const unsigned channels = format.channels;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    float sum = 0;
    for (unsigned channel = 0; channel < channels; ++channel) {
      const std::size_t index = frame * channels + channel;
      if (format.sampleType == SampleType::int16) {
        std::int16_t sample;
        std::memcpy(&sample, buffer.bytes.data() + index * 2, 2);
        // Scales to the range of float samples: 16384 becomes 0.5 and -32768 becomes -1.0.
        sum += static_cast<float>(sample) / 32768.0f;
      } else {
        float sample;
        std::memcpy(&sample, buffer.bytes.data() + index * 4, 4);
        sum += sample;
      }
    }
    mono_[frame] = sum / static_cast<float>(channels);
  }

  // A resampler is tied to one input rate, so the old stream's tail is written out before a new
  // one starts.
  if (resampler_ && inputRate_ != format.sampleRate) flush(output);
  if (!resampler_) {
    inputRate_ = format.sampleRate;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    resampler_ = soxr_create(inputRate_, outputRate_, 1, &error, &io, &quality, nullptr);
    if (error) {
      resampler_ = nullptr;
      return;
    }
  }
  drain(mono_.data(), frames, output);
}

void SampleConverter::drain(const float* input, std::size_t frames, std::vector<std::int16_t>& output) {
  // With no input this flushes; soxr then hands out its tail in pieces.
  std::int16_t piece[4096];
  for (;;) {
    std::size_t used = 0;
    std::size_t done = 0;
    if (soxr_process(resampler_, input, frames, &used, piece, std::size(piece), &done)) return;
    output.insert(output.end(), piece, piece + done);
    if (input) {
      input += used;
      frames -= used;
      // A full piece may mean more output is waiting, so the loop goes on even with the input used
      // up. An output of 10000 samples could come as 4096, 4096 and 1808.
      if (frames == 0 && done < std::size(piece)) return;
    } else if (done == 0) {
      return;
    }
  }
}

// Does nothing if no resampler was made; afterwards convert() can begin a new stream.
void SampleConverter::flush(std::vector<std::int16_t>& output) {
  if (!resampler_) return;
  drain(nullptr, 0, output);
  soxr_delete(resampler_);
  resampler_ = nullptr;
}

}  // namespace kilvra::dictation
