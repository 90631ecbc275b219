#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <utility>

#include "common/main_queue.h"

namespace kilvra::testing {

// A main-thread queue whose clock only moves when the test says so.
class ManualScheduler final : public Scheduler {
 public:
  void post(Job job) override { jobs_.push_back(std::move(job)); }

  TimerId after(std::chrono::nanoseconds delay, Job job) override {
    TimerId id = nextId_++;
    timers_.emplace(now_ + delay, std::make_pair(id, std::move(job)));
    return id;
  }

  void cancel(TimerId id) override {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.first == id) {
        timers_.erase(it);
        return;
      }
    }
  }

  // Runs posted jobs, including those they post, until none is left.
  void runPending() {
    while (!jobs_.empty()) {
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      job();
    }
  }

  // Moves the clock forward, running every timer that falls due on the way
  // (and the jobs each one posts) in time order.
  void advance(std::chrono::nanoseconds by) {
    runPending();
    const auto until = now_ + by;
    while (!timers_.empty() && timers_.begin()->first <= until) {
      auto node = timers_.extract(timers_.begin());
      now_ = node.key();
      node.mapped().second();
      runPending();
    }
    now_ = until;
  }

  std::chrono::nanoseconds now() const { return now_; }
  std::size_t pendingTimers() const { return timers_.size(); }
  std::size_t pendingJobs() const { return jobs_.size(); }

 private:
  std::deque<Job> jobs_;
  std::multimap<std::chrono::nanoseconds, std::pair<TimerId, Job>> timers_;
  std::chrono::nanoseconds now_{0};
  TimerId nextId_ = 1;
};

}  // namespace kilvra::testing
