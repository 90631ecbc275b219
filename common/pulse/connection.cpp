/*
 * Runs one PulseAudio context on a threaded mainloop and turns its asynchronous state changes into
 * a blocking connect. The state callback only signals; connect, holding the lock, wakes and reads
 * the state again. The destructor works in reverse, ending the thread before it touches the
 * context.
 */
#include "common/pulse/connection.h"

#include <pulse/pulseaudio.h>

namespace kilvra::pulse {

Connection::Connection(const char* clientName) : clientName_(clientName), mainloop_(pa_threaded_mainloop_new()) {}

Connection::~Connection() {
  stopLoop();
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (mainloop_) pa_threaded_mainloop_free(mainloop_);
}

bool Connection::connect(const std::function<bool()>& cancelled) {
  // A failed attempt leaves its context in place, so later calls answer false rather than try
  // again.
  if (context_) return pa_context_get_state(context_) == PA_CONTEXT_READY;
  if (!mainloop_ || (cancelled && cancelled())) return false;
  context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), clientName_);
  if (!context_) return false;
  pa_context_set_state_callback(
      context_, [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
      mainloop_);
  // Never start a sound server of our own: no server means no sound.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
  if (pa_threaded_mainloop_start(mainloop_) < 0) return false;
  started_ = true;
  for (;;) {
    // Checked again after each wake-up, because a signal says only that something changed, not
    // what.
    if (cancelled && cancelled()) return false;
    pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) return true;
    if (!PA_CONTEXT_IS_GOOD(state)) return false;
    pa_threaded_mainloop_wait(mainloop_);
  }
}

void Connection::stopLoop() {
  // Stopping joins the mainloop's thread, which needs the lock to finish, so a caller holding it
  // would deadlock.
  if (!started_) return;
  started_ = false;
  pa_threaded_mainloop_stop(mainloop_);
}

void Connection::lock() { pa_threaded_mainloop_lock(mainloop_); }
void Connection::unlock() { pa_threaded_mainloop_unlock(mainloop_); }
void Connection::signal() { pa_threaded_mainloop_signal(mainloop_, 0); }
void Connection::wait() { pa_threaded_mainloop_wait(mainloop_); }

}  // namespace kilvra::pulse
