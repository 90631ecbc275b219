#pragma once

#include <cstddef>
#include <functional>

#include "dictation-worker/audio_buffer.h"

namespace kilvra::dictation {

// The microphone as the session sees it. The tap block runs on the engine's
// own audio thread with each captured buffer, so it must touch nothing but
// what it captured. Abstract so that unit tests can script a missing
// microphone or a failing start; the Linux one records PulseAudio's default
// source (pulse_audio_engine.h).
class AudioEngine {
 public:
  using TapBlock = std::function<void(AudioBuffer buffer)>;

  virtual ~AudioEngine() = default;

  // The input's own format; a rate not above 0 or no channels means no microphone.
  virtual AudioFormat inputFormat() = 0;
  // Buffers of `frames` frames in `format` go to `block` once the engine runs.
  virtual void installTap(std::size_t frames, const AudioFormat& format, TapBlock block) = 0;
  virtual void removeTap() = 0;
  virtual void prepare() = 0;
  // False when capture cannot start.
  virtual bool start() = 0;
  // Stops capture; harmless when it never started. The tap block is not
  // called once this returns.
  virtual void stop() = 0;
};

}  // namespace kilvra::dictation
