#pragma once

#include <atomic>
#include <cstddef>

#include "common/pulse/connection.h"

struct pa_stream;

namespace kilvra::speech {

// Plays float mono samples through the PulseAudio sound server (or
// PipeWire's pulse server). connect(), play() and drain() are called from the
// synthesizer thread and block; cancel() may be called from any thread and
// silences the stream at once, waking whatever is blocked. A player plays
// one utterance.
class PulsePlayer {
 public:
  PulsePlayer();
  ~PulsePlayer();
  PulsePlayer(const PulsePlayer&) = delete;
  PulsePlayer& operator=(const PulsePlayer&) = delete;

  // Reaches the server and makes sure it has a real default sink: a server
  // whose only sink is "auto_null" plays into silence. False when sound
  // cannot go out, or after cancel().
  bool connect();

  // Queues the samples, waiting for room in the stream; the stream is opened
  // at `sampleRate` on the first call. False on cancel() or a stream failure.
  bool play(const float* samples, std::size_t count, int sampleRate);

  // Waits until everything queued has been played. False on cancel() or failure.
  bool drain();

  void cancel();

 private:
  bool openStream(int sampleRate);
  bool waitUntil(bool (*condition)(PulsePlayer&));

  pulse::Connection connection_{"Kilvra speech output"};
  pa_stream* stream_ = nullptr;
  int streamRate_ = 0;
  std::atomic<bool> cancelled_{false};
  // Written by PulseAudio's callbacks under the mainloop lock.
  bool serverInfoDone_ = false;
  bool sinkInfoDone_ = false;
  bool realSink_ = false;
  bool drained_ = false;
  bool drainDone_ = false;
  char defaultSink_[256] = {};

  friend struct PulseCallbacks;
};

}  // namespace kilvra::speech
