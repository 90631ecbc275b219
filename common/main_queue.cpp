#include "common/main_queue.h"

#include <utility>

namespace kilvra {

void MainQueue::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

Scheduler::TimerId MainQueue::after(std::chrono::nanoseconds delay, Job job) {
  TimerId id;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    timers_.emplace(Clock::now() + delay, Timer{id, std::move(job)});
  }
  wake_.notify_one();
  return id;
}

void MainQueue::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.id == id) {
      timers_.erase(it);
      return;
    }
  }
}

void MainQueue::quit() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  wake_.notify_one();
}

void MainQueue::run() {
  std::unique_lock lock(mutex_);
  while (!quitting_) {
    Job next;
    if (!jobs_.empty()) {
      next = std::move(jobs_.front());
      jobs_.pop_front();
    } else if (!timers_.empty() && timers_.begin()->first <= Clock::now()) {
      next = std::move(timers_.begin()->second.job);
      timers_.erase(timers_.begin());
    } else if (!timers_.empty()) {
      wake_.wait_until(lock, timers_.begin()->first);
      continue;
    } else {
      wake_.wait(lock);
      continue;
    }
    lock.unlock();
    next();
    lock.lock();
  }
  quitting_ = false;
}

}  // namespace kilvra
