#pragma once

// A client connection to the PulseAudio sound server (or PipeWire's pulse
// server): a threaded mainloop and one context on it. connect() never starts
// a server of its own and blocks until the context is ready or has failed;
// there is no timeout of ours, only the client library's. Every call into the
// client library from outside the mainloop's thread must hold lock(); the
// library's callbacks run on that thread with the lock already held, and
// wake waiters with signal().

#include <functional>

struct pa_threaded_mainloop;
struct pa_context;

namespace kilvra::pulse {

class Connection {
 public:
  // Makes the mainloop (not yet running); `clientName` is what the server shows.
  explicit Connection(const char* clientName);
  // Stops the mainloop, then disconnects and frees the context and the loop.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // With the lock held: makes the context, connects it, starts the mainloop
  // and waits until the context is ready (true) or has failed (false). When
  // `cancelled` returns true the wait ends at its next wake-up, with false.
  // Once a context exists a later call only tells whether it is ready.
  bool connect(const std::function<bool()>& cancelled = nullptr);

  // Stops the mainloop's thread (at most once); callers that free their own
  // streams before the connection goes call it first. Without the lock.
  void stopLoop();

  void lock();
  void unlock();
  // Wakes whatever waits in wait(); also from the mainloop's own thread.
  void signal();
  // With the lock held: gives it up until signal(), then takes it again.
  void wait();

  // Nothing when the mainloop or the context could not be made.
  pa_threaded_mainloop* mainloop() const { return mainloop_; }
  pa_context* context() const { return context_; }

  // Holds the lock for a scope.
  class Lock {
   public:
    explicit Lock(Connection& connection) : connection_(connection) { connection_.lock(); }
    ~Lock() { connection_.unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    Connection& connection_;
  };

 private:
  const char* clientName_;
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  bool started_ = false;
};

}  // namespace kilvra::pulse
