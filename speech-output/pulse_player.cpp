/*
 * Plays one utterance of mono float samples through PulseAudio. The expected order is connect,
 * play for each piece, then drain, with cancel possible from another thread at any point.
 * PulseAudio's callbacks arrive on its loop thread, where they store an answer and signal; the
 * calling method holds the connection's lock and sleeps in waitUntil until the answer, a broken
 * connection or a cancel ends the wait.
 */
#include "speech-output/pulse_player.h"

#include <algorithm>
#include <cstring>
#include <pulse/pulseaudio.h>

namespace kilvra::speech {

// PulseAudio takes plain function pointers with a data pointer, through which these callbacks get
// their player back.
struct PulseCallbacks {
  static void signal(PulsePlayer* player) { player->connection_.signal(); }

  static void streamState(pa_stream*, void* data) { signal(static_cast<PulsePlayer*>(data)); }
  static void streamWrite(pa_stream*, std::size_t, void* data) { signal(static_cast<PulsePlayer*>(data)); }

  static void serverInfo(pa_context*, const pa_server_info* info, void* data) {
    auto* player = static_cast<PulsePlayer*>(data);
    if (info && info->default_sink_name) {
      // The name is copied because `info` is valid only during the callback. The array's last byte
      // is not written, so it must already be zero to end a long name.
      std::strncpy(player->defaultSink_, info->default_sink_name, sizeof player->defaultSink_ - 1);
    }
    // Set even when the request failed, so that connect wakes up and finds the name empty.
    player->serverInfoDone_ = true;
    signal(player);
  }

  static void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* player = static_cast<PulsePlayer*>(data);
    // "auto_null" is the dummy sink PulseAudio loads when there is no real output; playing to it
    // would succeed in silence.
    if (info && std::strcmp(info->name, "auto_null") != 0) player->realSink_ = true;
    // The end of the list, or an error, comes as a separate call with a nonzero `eol`.
    if (eol) {
      player->sinkInfoDone_ = true;
      signal(player);
    }
  }

  static void drained(pa_stream*, int success, void* data) {
    auto* player = static_cast<PulsePlayer*>(data);
    // The result is kept apart from drainDone_, so a failed drain ends the wait too.
    player->drained_ = success != 0;
    player->drainDone_ = true;
    signal(player);
  }

};

PulsePlayer::PulsePlayer() = default;

PulsePlayer::~PulsePlayer() {
  // The loop's thread stops before the stream goes; the connection then takes the rest.
  connection_.stopLoop();
  if (stream_) pa_stream_unref(stream_);
}

// Call with the lock held. The condition is tested again after each wake-up because all callbacks
// share one signal. The conditions also become true on failure, so callers must check which case
// ended the wait; a cancel gives false even if the condition holds.
bool PulsePlayer::waitUntil(bool (*condition)(PulsePlayer&)) {
  while (!condition(*this)) {
    if (cancelled_) return false;
    connection_.wait();
  }
  return !cancelled_;
}

// Succeeds only if the server names a default sink and that sink is a real one. The name has to
// arrive first, as the second request looks the sink up by it.
bool PulsePlayer::connect() {
  if (!connection_.mainloop() || cancelled_) return false;
  pulse::Connection::Lock lock(connection_);
  bool ok = connection_.connect([this] { return cancelled_.load(); });
  pa_context* context = connection_.context();
  if (ok) {
    pa_operation* info = pa_context_get_server_info(context, PulseCallbacks::serverInfo, this);
    ok = info && waitUntil([](PulsePlayer& p) {
           return p.serverInfoDone_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(p.connection_.context()));
         });
    // This gives up the handle, not the request: after a cancel its callback can still arrive,
    // which is why the destructor stops the loop first.
    if (info) pa_operation_unref(info);
  }
  // A lost connection also ends the wait above, so the answer itself is checked here.
  ok = ok && serverInfoDone_ && defaultSink_[0] != '\0';
  if (ok) {
    pa_operation* sink = pa_context_get_sink_info_by_name(context, defaultSink_, PulseCallbacks::sinkInfo, this);
    ok = sink && waitUntil([](PulsePlayer& p) {
           return p.sinkInfoDone_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(p.connection_.context()));
         });
    if (sink) pa_operation_unref(sink);
  }
  return ok && realSink_;
}

// Call with the lock held and the context connected. On failure stream_ may stay set; a later play
// then finds it not ready and fails.
bool PulsePlayer::openStream(int sampleRate) {
  pa_sample_spec format{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(sampleRate), 1};
  stream_ = pa_stream_new(connection_.context(), "Spoken reply", &format, nullptr);
  if (!stream_) return false;
  streamRate_ = sampleRate;
  pa_stream_set_state_callback(stream_, PulseCallbacks::streamState, this);
  pa_stream_set_write_callback(stream_, PulseCallbacks::streamWrite, this);
  // A short target latency keeps what is queued on the server, and so the
  // delay before a stop is heard, small.
  pa_buffer_attr attributes;
  // The value -1 leaves a setting to the server.
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  // A quarter of a second: at 16000 Hz, 4000 samples of 4 bytes, or 16000 bytes.
  attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(250'000, &format));
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = static_cast<std::uint32_t>(-1);
  attributes.fragsize = static_cast<std::uint32_t>(-1);
  if (pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
    return false;
  }
  return waitUntil([](PulsePlayer& p) {
           auto state = pa_stream_get_state(p.stream_);
           return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
         }) &&
         pa_stream_get_state(stream_) == PA_STREAM_READY;
}

// Returns once the server has accepted all samples, not once they are heard. Waiting for room here
// also holds the synthesis to the pace of playback.
bool PulsePlayer::play(const float* samples, std::size_t count, int sampleRate) {
  pulse::Connection::Lock lock(connection_);
  bool ok = !cancelled_ && connection_.context();
  if (ok && !stream_) ok = openStream(sampleRate);
  // One stream per utterance: an engine never changes its rate mid-text.
  ok = ok && sampleRate == streamRate_;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples);
  std::size_t left = count * sizeof(float);
  while (ok && left > 0) {
    ok = waitUntil([](PulsePlayer& p) {
      return pa_stream_writable_size(p.stream_) > 0 || pa_stream_get_state(p.stream_) != PA_STREAM_READY;
    });
    if (!ok || pa_stream_get_state(stream_) != PA_STREAM_READY) {
      ok = false;
      break;
    }
    std::size_t room = std::min(left, pa_stream_writable_size(stream_));
    // Whole samples only: room for 10 bytes writes 8. Room for 3 rounds down to 0 and is raised to
    // 4, so the loop still moves on.
    room -= room % sizeof(float);
    if (room == 0) room = std::min(left, sizeof(float));
    // Without a free callback PulseAudio copies the data, so the caller may release its samples
    // after the return.
    ok = pa_stream_write(stream_, bytes, room, nullptr, 0, PA_SEEK_RELATIVE) >= 0;
    bytes += room;
    left -= room;
  }
  return ok;
}

// Waits until everything written has been played, so it belongs after the last play. Without a
// stream it returns false.
bool PulsePlayer::drain() {
  pulse::Connection::Lock lock(connection_);
  bool ok = !cancelled_ && stream_;
  if (ok) {
    pa_operation* drain = pa_stream_drain(stream_, PulseCallbacks::drained, this);
    ok = drain && waitUntil([](PulsePlayer& p) {
           return p.drainDone_ || pa_stream_get_state(p.stream_) != PA_STREAM_READY;
         });
    if (drain) pa_operation_unref(drain);
    ok = ok && drained_;
  }
  return ok;
}

void PulsePlayer::cancel() {
  if (!connection_.mainloop()) return;
  pulse::Connection::Lock lock(connection_);
  // Set under the lock, so it cannot slip in between waitUntil's test and its sleep, where the
  // signal below would be missed.
  cancelled_ = true;
  if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
    // Pausing the stream and dropping what the server still holds silences
    // it now rather than after its queue has played out. Nothing waits for
    // the answers: a server that stopped answering must not hold up the end
    // of the reply, and the process exits right after, which closes the stream.
    if (pa_operation* cork = pa_stream_cork(stream_, 1, nullptr, nullptr)) pa_operation_unref(cork);
    if (pa_operation* flush = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(flush);
  }
  connection_.signal();
}

}  // namespace kilvra::speech
