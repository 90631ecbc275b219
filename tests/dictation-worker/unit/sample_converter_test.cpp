/*
 * Checks that audio of different rates, channel counts and sample types becomes one channel of
 * 16-bit samples at 16 kHz. Each test hands its buffers to `convert()`, which adds to the same
 * output vector, and calls `flush()` before it looks at the result, since the stream is complete
 * only then.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "dictation-worker/sample_converter.h"

namespace kilvra::dictation {
namespace {

// The buffer holds raw bytes, two per sample, in the byte order of the machine.
AudioBuffer int16Buffer(double rate, const std::vector<std::int16_t>& samples) {
  AudioBuffer buffer{{rate, 1, SampleType::int16}, std::vector<std::uint8_t>(samples.size() * 2)};
  std::memcpy(buffer.bytes.data(), samples.data(), buffer.bytes.size());
  return buffer;
}

TEST(SampleConverter, TheModelsOwnShapePassesThroughUnchanged) {
  SampleConverter converter(16'000);
  // Both extremes of the type are included, so scaling or clipping on the way would show.
  std::vector<std::int16_t> samples{0, 1, -1, 32767, -32768, 1234};
  std::vector<std::int16_t> out;
  converter.convert(int16Buffer(16'000, samples), out);
  converter.flush(out);
  EXPECT_EQ(out, samples);
}

// A 440 Hz tone at 48 kHz split into tap-sized buffers comes out as the
// same tone at 16 kHz: a third of the samples, same loudness, no seams.
TEST(SampleConverter, ResamplesAStreamAcrossBuffers) {
  SampleConverter converter(16'000);
  std::vector<std::int16_t> out;
  const int total = 48'000;
  std::vector<std::int16_t> tone(total);
  for (int i = 0; i < total; ++i) tone[i] = static_cast<std::int16_t>(10'000 * std::sin(2 * M_PI * 440 * i / 48'000.0));
  // 48,000 samples make 46 full pieces and a last one of 896, so a short buffer is covered too.
  for (int start = 0; start < total; start += 1024) {
    std::vector<std::int16_t> piece(tone.begin() + start, tone.begin() + std::min(total, start + 1024));
    converter.convert(int16Buffer(48'000, piece), out);
  }
  converter.flush(out);
  EXPECT_NEAR(static_cast<double>(out.size()), 16'000, 2);
  double error = 0;
  // Leaves out 100 samples at each end, where the resampler lacks neighbours. Adding to `i` avoids
  // the unsigned wrap of `out.size() - 100` on a short output.
  for (std::size_t i = 100; i + 100 < out.size(); ++i) {
    error = std::max(error, std::abs(out[i] - 10'000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 16'000.0)));
  }
  // The limit is 2% of the amplitude; a single sample lost at a seam would shift the tone and
  // cause errors of up to about 1,700.
  EXPECT_LT(error, 200);
}

TEST(SampleConverter, MixesFloatChannelsDownToOne) {
  SampleConverter converter(16'000);
  std::vector<float> frames{0.5f, 0.0f, -0.25f, -0.25f};  // two stereo frames
  AudioBuffer buffer{{16'000, 2, SampleType::float32}, std::vector<std::uint8_t>(frames.size() * 4)};
  std::memcpy(buffer.bytes.data(), frames.data(), buffer.bytes.size());
  std::vector<std::int16_t> out;
  converter.convert(buffer, out);
  converter.flush(out);
  ASSERT_EQ(out.size(), 2u);
  // The first frame averages to 0.25, and 0.25 × 32768 = 8192; the second averages to -0.25. The
  // tolerance allows for scaling by 32767.
  EXPECT_NEAR(out[0], 8192, 2);
  EXPECT_NEAR(out[1], -8192, 2);
}

}  // namespace
}  // namespace kilvra::dictation
