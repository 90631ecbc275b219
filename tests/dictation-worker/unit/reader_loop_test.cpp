#include "dictation-worker/reader_loop.h"

#include <condition_variable>
#include <deque>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "tests/support/manual_scheduler.h"

namespace kilvra::dictation {
namespace {

using ::testing::ElementsAre;

// Feeds `input` through a pipe and returns what the session was asked, in order.
std::vector<std::string> sessionCallsFor(const std::string& input) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < input.size()) {
      ssize_t wrote = write(ends[1], input.data() + done, input.size() - done);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    close(ends[1]);
  });
  testing::ManualScheduler mainThread;
  std::vector<std::string> calls;
  readInput(ends[0], mainThread,
            {.stop = [&] { calls.push_back("stop"); },
             .finish = [&] { calls.push_back("finish"); },
             .appendAudio =
                 [&](const LineReader::Line& line) {
                   calls.push_back(line.overLimit ? "appendAudio <over limit>" : "appendAudio [" + line.text + "]");
                 }});
  writer.join();
  close(ends[0]);
  // Nothing ran while reading: every line was only posted.
  EXPECT_TRUE(calls.empty());
  mainThread.runPending();
  return calls;
}

TEST(ReaderLoopTest, PostsEveryLineInOrderAndKeepsReadingAfterCommands) {
  EXPECT_THAT(sessionCallsFor("{\"audio\":\"AAA=\"}\nstop\nabort\n\nSTOP\nstop \nstop\r\r\nlast"),
              ElementsAre("appendAudio [{\"audio\":\"AAA=\"}]", "stop", "finish", "appendAudio []",
                          "appendAudio [STOP]", "appendAudio [stop ]", "appendAudio [stop\r]", "appendAudio [last]",
                          "finish"));
}

// A host that ends its lines with CR LF must still be able to stop and abort.
TEST(ReaderLoopTest, CarriageReturnLineFeedEndsALineLikeALineFeed) {
  EXPECT_THAT(sessionCallsFor("{\"audio\":\"AAA=\"}\r\nstop\r\nabort\r\n"),
              ElementsAre("appendAudio [{\"audio\":\"AAA=\"}]", "stop", "finish", "finish"));
}

// The main thread's queue as the reader sees it, safe to use from two
// threads, counting how many posted lines wait at any moment.
class CountingQueue final : public Scheduler {
 public:
  void post(Job job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    highest_ = std::max(highest_, jobs_.size());
    changed_.notify_all();
  }
  TimerId after(std::chrono::nanoseconds, Job) override { return 0; }
  void cancel(TimerId) override {}

  // Waits until at least `count` jobs wait, then runs the oldest one.
  void runOneOnceWaiting(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return jobs_.size() >= count; });
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
  }
  std::size_t highest() {
    std::lock_guard lock(mutex_);
    return highest_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::size_t highest_ = 0;
};

// However fast the host writes, the reader stops once waitingLineLimit lines
// wait and reads on only as the main thread takes them.
TEST(ReaderLoopTest, TheReaderStopsWhileTooManyLinesWait) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int lineCount = 3 * waitingLineLimit;
  std::string input;
  for (int i = 0; i < lineCount; ++i) input += "line " + std::to_string(i) + "\n";
  ASSERT_EQ(write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(ends[1]);

  CountingQueue mainThread;
  std::vector<std::string> handled;
  std::thread reader([&] {
    readInput(ends[0], mainThread,
              {.stop = [] {}, .finish = [&] { handled.push_back("finish"); },
               .appendAudio = [&](const LineReader::Line& line) { handled.push_back(line.text); }});
  });
  // Each turn waits for the reader to fill every slot before one is freed, so
  // a reader that ran ahead would show it in the highest count.
  for (int i = 0; i < lineCount - waitingLineLimit; ++i) mainThread.runOneOnceWaiting(waitingLineLimit);
  for (int i = 0; i <= waitingLineLimit; ++i) mainThread.runOneOnceWaiting(1);
  reader.join();
  close(ends[0]);
  // The end of input may join the last full set of lines.
  EXPECT_GE(mainThread.highest(), static_cast<std::size_t>(waitingLineLimit));
  EXPECT_LE(mainThread.highest(), static_cast<std::size_t>(waitingLineLimit) + 1);
  ASSERT_EQ(handled.size(), static_cast<std::size_t>(lineCount + 1));
  EXPECT_EQ(handled.front(), "line 0");
  EXPECT_EQ(handled[lineCount - 1], "line " + std::to_string(lineCount - 1));
  EXPECT_EQ(handled.back(), "finish");
}

TEST(ReaderLoopTest, AnOverLongLineReachesTheSessionMarkedAndTheNextLineIsIntact) {
  std::string longest(inputLineLimit, 'A');
  EXPECT_THAT(sessionCallsFor(longest + "\n" + std::string(inputLineLimit + 1, 'B') + "\nstop\n"),
              ElementsAre("appendAudio [" + longest + "]", "appendAudio <over limit>", "stop", "finish"));
}

TEST(ReaderLoopTest, EndOfInputAloneFinishes) { EXPECT_THAT(sessionCallsFor(""), ElementsAre("finish")); }

}  // namespace
}  // namespace kilvra::dictation
