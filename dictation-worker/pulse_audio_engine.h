#pragma once

#include <memory>

#include "dictation-worker/audio_engine.h"

namespace kilvra::dictation {

// The microphone as a PulseAudio record stream from the server's default
// source, in that source's own rate, channels and sample type (16-bit or
// float; other types are delivered as float). No server, no default source,
// or only the monitor of the "auto_null" placeholder sink is "no
// microphone". The tap runs on PulseAudio's mainloop thread.
std::unique_ptr<AudioEngine> makePulseAudioEngine();

}  // namespace kilvra::dictation
