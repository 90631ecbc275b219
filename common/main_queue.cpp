/*
 * Runs posted jobs and due timers one at a time on the thread that calls run. Both draw sequence
 * numbers from one counter under one mutex, which lets run compare the front job with the earliest
 * timer.
 */
#include "common/main_queue.h"

#include <utility>

namespace kilvra {

void MainQueue::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Posted{Order{Clock::now(), nextOrder_++}, std::move(job)});
  }
  wake_.notify_one();
}

Scheduler::TimerId MainQueue::after(std::chrono::nanoseconds delay, Job job) {
  TimerId id;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    timers_.emplace(Order{Clock::now() + delay, nextOrder_++}, Timer{id, std::move(job)});
  }
  wake_.notify_one();
  return id;
}

void MainQueue::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  // Timers are sorted by due time, not by id, hence the search.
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
    // A timer that fell due before a job was posted runs before that job, so
    // a steady stream of jobs cannot hold a time limit back.
    const bool timerFirst = !timers_.empty() && (jobs_.empty() || timers_.begin()->first < jobs_.front().order);
    if (timerFirst && timers_.begin()->first.due <= Clock::now()) {
      next = std::move(timers_.begin()->second.job);
      timers_.erase(timers_.begin());
    } else if (!jobs_.empty()) {
      next = std::move(jobs_.front().job);
      jobs_.pop_front();
    } else if (!timers_.empty()) {
      // A new job or timer ends this wait early, and the loop then chooses afresh.
      wake_.wait_until(lock, timers_.begin()->first.due);
      continue;
    } else {
      wake_.wait(lock);
      continue;
    }
    // Jobs may post, set timers or quit themselves, which would deadlock if the mutex were still
    // held.
    lock.unlock();
    next();
    // Destroys what the job captured before the lock is taken again.
    next = nullptr;
    lock.lock();
  }
  quitting_ = false;
}

}  // namespace kilvra
