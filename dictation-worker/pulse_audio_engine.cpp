#include "dictation-worker/pulse_audio_engine.h"

#include <cstring>
#include <string>
#include <vector>

#include <pulse/pulseaudio.h>

namespace kilvra::dictation {

namespace {

constexpr const char* placeholderSource = "auto_null.monitor";

class PulseAudioEngine final : public AudioEngine {
 public:
  ~PulseAudioEngine() override {
    stop();
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
  }

  AudioFormat inputFormat() override {
    if (!connect()) return {};
    Lock lock(loop_);
    std::string source;
    wait(pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* self = static_cast<PulseAudioEngine*>(data);
          if (info && info->default_source_name) self->sourceName_ = info->default_source_name;
          pa_threaded_mainloop_signal(self->loop_, 0);
        },
        this));
    if (sourceName_.empty() || sourceName_ == placeholderSource) return {};
    found_ = false;
    wait(pa_context_get_source_info_by_name(
        context_, sourceName_.c_str(),
        [](pa_context*, const pa_source_info* info, int last, void* data) {
          auto* self = static_cast<PulseAudioEngine*>(data);
          if (info && !self->found_) {
            self->found_ = true;
            self->spec_ = info->sample_spec;
          }
          if (last) pa_threaded_mainloop_signal(self->loop_, 0);
        },
        this));
    if (!found_ || !pa_sample_spec_valid(&spec_)) return {};
    AudioFormat format{static_cast<double>(spec_.rate), spec_.channels, SampleType::float32};
    if (spec_.format == PA_SAMPLE_S16LE) {
      format.sampleType = SampleType::int16;
    } else {
      spec_.format = PA_SAMPLE_FLOAT32LE;
    }
    return format;
  }

  void installTap(std::size_t frames, const AudioFormat& format, TapBlock block) override {
    if (!loop_) return;
    Lock lock(loop_);
    tapFormat_ = format;
    tapBytes_ = frames * format.bytesPerFrame();
    block_ = std::move(block);
  }

  void removeTap() override {
    if (!loop_) return;
    Lock lock(loop_);
    block_ = nullptr;
    pending_.clear();
  }

  void prepare() override {}

  bool start() override {
    if (!loop_ || !context_ || sourceName_.empty() || tapBytes_ == 0) return false;
    Lock lock(loop_);
    stream_ = pa_stream_new(context_, "Kilvra dictation", &spec_, nullptr);
    if (!stream_) return false;
    pa_stream_set_state_callback(stream_, [](pa_stream*, void* data) {
      pa_threaded_mainloop_signal(static_cast<PulseAudioEngine*>(data)->loop_, 0);
    }, this);
    pa_stream_set_read_callback(stream_, [](pa_stream* stream, std::size_t, void* data) {
      static_cast<PulseAudioEngine*>(data)->read(stream);
    }, this);
    pa_buffer_attr attributes;
    std::memset(&attributes, 0xff, sizeof attributes);  // (uint32_t)-1: the server's choice
    attributes.fragsize = static_cast<std::uint32_t>(tapBytes_);
    if (pa_stream_connect_record(stream_, sourceName_.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
      return false;
    }
    for (;;) {
      pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) return true;
      if (!PA_STREAM_IS_GOOD(state)) return false;
      pa_threaded_mainloop_wait(loop_);
    }
  }

  void stop() override {
    if (!loop_ || !stream_) return;
    Lock lock(loop_);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

 private:
  // Holds the mainloop's lock, as every call into the client library from
  // outside its thread must.
  struct Lock {
    explicit Lock(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
    ~Lock() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
  };

  bool connect() {
    if (context_) return pa_context_get_state(context_) == PA_CONTEXT_READY;
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Kilvra Dictation");
    if (!context_) return false;
    pa_context_set_state_callback(context_, [](pa_context*, void* data) {
      pa_threaded_mainloop_signal(static_cast<PulseAudioEngine*>(data)->loop_, 0);
    }, this);
    // Never start a sound server of our own: no server means no microphone.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pa_threaded_mainloop_start(loop_) < 0) return false;
    Lock lock(loop_);
    for (;;) {
      pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(state)) return false;
      pa_threaded_mainloop_wait(loop_);
    }
  }

  void wait(pa_operation* operation) {
    if (!operation) return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    pa_operation_unref(operation);
  }

  // Runs on the mainloop thread: cuts what the server delivers into taps of
  // exactly the asked-for size.
  void read(pa_stream* stream) {
    const void* data = nullptr;
    std::size_t size = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &data, &size) < 0 || size == 0) return;
      if (data) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        pending_.insert(pending_.end(), bytes, bytes + size);
      }
      pa_stream_drop(stream);
    }
    std::size_t offset = 0;
    while (block_ && pending_.size() - offset >= tapBytes_) {
      AudioBuffer buffer{tapFormat_, std::vector<std::uint8_t>(pending_.begin() + static_cast<std::ptrdiff_t>(offset),
                                                               pending_.begin() +
                                                                   static_cast<std::ptrdiff_t>(offset + tapBytes_))};
      offset += tapBytes_;
      block_(std::move(buffer));
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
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
