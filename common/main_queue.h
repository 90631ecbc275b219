#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace kilvra {

using Job = std::function<void()>;

// The main thread's job queue as the program logic sees it. Program state is
// touched only by jobs, which run one at a time in the order they were
// handed over, so no state needs a lock. A timer counts as handed over when
// it falls due: it runs after the jobs posted before that moment and before
// those posted after it. Abstract so that unit tests can run
// jobs and move time by hand (tests/support/manual_scheduler.h).
class Scheduler {
 public:
  using TimerId = std::uint64_t;

  virtual ~Scheduler() = default;

  // Hands a job to the main thread. Callable from any thread.
  virtual void post(Job job) = 0;

  // Runs `job` once on the main thread after `delay` on a monotonic clock.
  virtual TimerId after(std::chrono::nanoseconds delay, Job job) = 0;

  // A cancelled timer never runs; cancelling one that has run does nothing.
  virtual void cancel(TimerId id) = 0;
};

// The real main-thread queue: run() executes posted jobs and due timers on
// the calling thread until quit().
class MainQueue final : public Scheduler {
 public:
  void post(Job job) override;
  TimerId after(std::chrono::nanoseconds delay, Job job) override;
  void cancel(TimerId id) override;

  void run();
  void quit();

 private:
  using Clock = std::chrono::steady_clock;
  // When a job was posted or a timer falls due; ties go to the earlier call.
  struct Order {
    Clock::time_point due;
    std::uint64_t sequence;
    auto operator<=>(const Order&) const = default;
  };
  struct Posted {
    Order order;
    Job job;
  };
  struct Timer {
    TimerId id;
    Job job;
  };

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Posted> jobs_;
  std::map<Order, Timer> timers_;
  std::uint64_t nextOrder_ = 0;
  TimerId nextId_ = 1;
  bool quitting_ = false;
};

}  // namespace kilvra
