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
  queue.after(30ms, [&] { order.push_back("late timer"); queue.quit(); });
  auto cancelled = queue.after(10ms, [&] { order.push_back("cancelled"); });
  queue.cancel(cancelled);
  queue.after(5ms, [&] { order.push_back("early timer"); });
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) queue.post([&, i] { order.push_back("job " + std::to_string(i)); });
  });
  poster.join();
  queue.run();
  EXPECT_EQ(order, (std::vector<std::string>{"job 0", "job 1", "job 2", "early timer", "late timer"}));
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
