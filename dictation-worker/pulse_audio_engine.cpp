/*
 * Records from the server's default source and hands the sound on in blocks of one fixed byte
 * size. Calls build on each other: inputFormat() finds the source and settles the sample spec,
 * installTap() sets the block size and receiver, and start() refuses to run until both have left
 * their values. From then on the mainloop thread runs the stream's callbacks, which share this
 * object's fields with the caller under the connection's lock. stop() ends the stream, while
 * removeTap() only drops the receiver and leftover bytes.
 */
#include "dictation-worker/pulse_audio_engine.h"

#include <cstring>
#include <string>
#include <vector>

#include <pulse/pulseaudio.h>

#include "common/pulse/connection.h"

namespace kilvra::dictation {

namespace {

constexpr const char* placeholderSource = "auto_null.monitor";

class PulseAudioEngine final : public AudioEngine {
 public:
  // The connection then stops its loop and frees the context.
  ~PulseAudioEngine() override { stop(); }

  AudioFormat inputFormat() override {
    if (!connection_.mainloop()) return {};
    Lock lock(connection_);
    if (!connection_.connect()) return {};
    pa_context* context = connection_.context();
    // The callback runs on the mainloop thread and signals even when info is null, so a failed
    // query still ends the wait.
    wait(pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* self = static_cast<PulseAudioEngine*>(data);
          if (info && info->default_source_name) self->sourceName_ = info->default_source_name;
          self->connection_.signal();
        },
        this));
    if (sourceName_.empty() || sourceName_ == placeholderSource) return {};
    found_ = false;
    wait(pa_context_get_source_info_by_name(
        context, sourceName_.c_str(),
        [](pa_context*, const pa_source_info* info, int last, void* data) {
          auto* self = static_cast<PulseAudioEngine*>(data);
          // A query by name calls back once with the source and once more with `last` set,
          // negative on failure. Only the first entry is kept, and the final call wakes the
          // waiter.
          if (info && !self->found_) {
            self->found_ = true;
            self->spec_ = info->sample_spec;
          }
          if (last) self->connection_.signal();
        },
        this));
    if (!found_ || !pa_sample_spec_valid(&spec_)) return {};
    AudioFormat format{static_cast<double>(spec_.rate), spec_.channels, SampleType::float32};
    if (spec_.format == PA_SAMPLE_S16LE) {
      format.sampleType = SampleType::int16;
    } else {
      // spec_ is what start() later requests, so it must match the returned format. A 24-bit
      // stereo source at 48000 Hz is reported as float32 with the same rate and channels, and the
      // server converts.
      spec_.format = PA_SAMPLE_FLOAT32LE;
    }
    return format;
  }

  void installTap(std::size_t frames, const AudioFormat& format, TapBlock block) override {
    if (!connection_.mainloop()) return;
    Lock lock(connection_);
    tapFormat_ = format;
    tapBytes_ = frames * format.bytesPerFrame();
    block_ = std::move(block);
  }

  void removeTap() override {
    if (!connection_.mainloop()) return;
    Lock lock(connection_);
    block_ = nullptr;
    // Leftover bytes belong to the old tap and must not open the first block of the next one.
    pending_.clear();
  }

  void prepare() override {}

  bool start() override {
    if (!connection_.context() || sourceName_.empty() || tapBytes_ == 0) return false;
    Lock lock(connection_);
    stream_ = pa_stream_new(connection_.context(), "Kilvra dictation", &spec_, nullptr);
    if (!stream_) return false;
    pa_stream_set_state_callback(stream_, [](pa_stream*, void* data) {
      static_cast<PulseAudioEngine*>(data)->connection_.signal();
    }, this);
    pa_stream_set_read_callback(stream_, [](pa_stream* stream, std::size_t, void* data) {
      static_cast<PulseAudioEngine*>(data)->read(stream);
    }, this);
    pa_buffer_attr attributes;
    std::memset(&attributes, 0xff, sizeof attributes);  // (uint32_t)-1: the server's choice
    // Asks for fragments of one tap each; read() still copes with any other size.
    attributes.fragsize = static_cast<std::uint32_t>(tapBytes_);
    if (pa_stream_connect_record(stream_, sourceName_.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
      return false;
    }
    // Connecting is asynchronous. The state callback signals each change, and a wake-up for
    // another reason just checks again. On failure stream_ stays set, and stop() releases it.
    for (;;) {
      pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) return true;
      if (!PA_STREAM_IS_GOOD(state)) return false;
      connection_.wait();
    }
  }

  void stop() override {
    if (!stream_) return;
    Lock lock(connection_);
    // Both callbacks go first, so that disconnecting cannot call back into this object.
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

 private:
  // Every call into the client library from outside its thread holds this.
  using Lock = pulse::Connection::Lock;

  // Call with the lock held. A null operation, meaning the request could not be sent, returns at
  // once and leaves the caller's fields as they were.
  void wait(pa_operation* operation) {
    if (!operation) return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) connection_.wait();
    pa_operation_unref(operation);
  }

  // Runs on the mainloop thread: cuts what the server delivers into taps of
  // exactly the asked-for size.
  void read(pa_stream* stream) {
    const void* data = nullptr;
    std::size_t size = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &data, &size) < 0 || size == 0) return;
      // Null data with a size is a hole in the recording: nothing is appended, but it must still
      // be dropped to move on.
      if (data) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        pending_.insert(pending_.end(), bytes, bytes + size);
      }
      pa_stream_drop(stream);
    }
    std::size_t offset = 0;
    // With tapBytes_ at 2048 and 5000 bytes pending, two blocks go out and 904 bytes wait for the
    // next read.
    while (block_ && pending_.size() - offset >= tapBytes_) {
      AudioBuffer buffer{tapFormat_, std::vector<std::uint8_t>(pending_.begin() + static_cast<std::ptrdiff_t>(offset),
                                                               pending_.begin() +
                                                                   static_cast<std::ptrdiff_t>(offset + tapBytes_))};
      offset += tapBytes_;
      block_(std::move(buffer));
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
  }

  // Never a sound server of our own: no server means no microphone.
  pulse::Connection connection_{"Kilvra Dictation"};
  pa_stream* stream_ = nullptr;
  pa_sample_spec spec_{};
  std::string sourceName_;
  bool found_ = false;
  AudioFormat tapFormat_;
  std::size_t tapBytes_ = 0;
  TapBlock block_;
  std::vector<std::uint8_t> pending_;
};

}  // namespace

std::unique_ptr<AudioEngine> makePulseAudioEngine() { return std::make_unique<PulseAudioEngine>(); }

}  // namespace kilvra::dictation
