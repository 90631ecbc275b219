#include "common/main_queue.h"

#include <gtest/gtest.h>
#include <thread>

#include "tests/support/manual_scheduler.h"

namespace kilvra {
namespace {

using namespace std::chrono_literals;

TEST(MainQueue, RunsJobsFromOtherThreadsInOrderAndTimersByDueTime) {
  MainQueue queue;
  std::vector<std::string> order;
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) queue.post([&, i] { order.push_back("job " + std::to_string(i)); });
  });
  poster.join();
  queue.after(30ms, [&] { order.push_back("late timer"); queue.quit(); });
  auto cancelled = queue.after(10ms, [&] { order.push_back("cancelled"); });
  queue.cancel(cancelled);
  queue.after(5ms, [&] { order.push_back("early timer"); });
  queue.run();
  EXPECT_EQ(order, (std::vector<std::string>{"job 0", "job 1", "job 2", "early timer", "late timer"}));
}

// A timer takes its turn when it falls due: after the jobs posted before
// that moment, before the jobs posted after it.
TEST(MainQueue, ATimerThatHasFallenDueRunsBeforeJobsPostedLater) {
  MainQueue queue;
  std::vector<std::string> order;
  queue.post([&] { order.push_back("posted first"); });
  queue.after(0ms, [&] { order.push_back("due at once"); });
  queue.post([&] { order.push_back("posted after it fell due"); });
  queue.post([&] { queue.quit(); });
  queue.run();
  EXPECT_EQ(order, (std::vector<std::string>{"posted first", "due at once", "posted after it fell due"}));
}

// A job that keeps posting another (a reader feeding lines as fast as they
// are handled) must not hold a time limit back: the timer runs close to its
// due time and the flood stops only because it did.
TEST(MainQueue, AStreamOfJobsCannotPostponeATimer) {
  MainQueue queue;
  const auto armed = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration late{};
  bool timerRan = false;
  std::function<void()> flood = [&] {
    // Gives up after a long while so that a broken queue fails instead of hanging.
    if (timerRan || std::chrono::steady_clock::now() - armed > 5s) return queue.quit();
    queue.post(flood);
  };
  queue.after(20ms, [&] {
    timerRan = true;
    late = std::chrono::steady_clock::now() - armed - 20ms;
  });
  queue.post(flood);
  queue.run();
  ASSERT_TRUE(timerRan) << "the timer never ran while jobs kept coming";
  EXPECT_LT(late, 2s);
}

TEST(ManualScheduler, FiresTimersOnlyWhenTimeIsMoved) {
  testing::ManualScheduler scheduler;
  int fired = 0;
  scheduler.after(2s, [&] { ++fired; });
  auto id = scheduler.after(1s, [&] { fired += 10; });
  scheduler.cancel(id);
  scheduler.advance(1999ms);
  EXPECT_EQ(fired, 0);
  scheduler.advance(1ms);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

}  // namespace
}  // namespace kilvra
