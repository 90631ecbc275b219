#include "common/input_loop.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "tests/support/manual_scheduler.h"

namespace kilvra {
namespace {

using ::testing::ElementsAre;

constexpr std::size_t lineLimit = 1000;
constexpr std::ptrdiff_t waitingLines = 8;

// Records each handler call in order, the way a program's session would see them.
InputHandlers recording(std::vector<std::string>& calls) {
  return {.stop = [&] { calls.push_back("stop"); },
          .abort = [&] { calls.push_back("abort"); },
          .line = [&](const LineSplitter::Line& line) {
            calls.push_back(line.overLimit ? "line <over limit>" : "line [" + line.text + "]");
          },
          .endOfInput = [&] { calls.push_back("end"); }};
}

// Feeds `input` through a pipe and returns the handler calls, in order.
std::vector<std::string> callsFor(const std::string& input) {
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
  readInputLines(ends[0], lineLimit, waitingLines, mainThread, recording(calls));
  writer.join();
  close(ends[0]);
  // Nothing ran while reading: every line was only posted.
  EXPECT_TRUE(calls.empty());
  mainThread.runPending();
  return calls;
}

TEST(InputLoop, PostsEveryLineInOrderAndKeepsReadingAfterTheWords) {
  EXPECT_THAT(callsFor("{\"audio\":\"AAA=\"}\nstop\nabort\n\nSTOP\nstop \nstop\r\r\nlast"),
              ElementsAre("line [{\"audio\":\"AAA=\"}]", "stop", "abort", "line []", "line [STOP]", "line [stop ]",
                          "line [stop\r]", "line [last]", "end"));
}

// A host that ends its lines with CR LF must still be able to stop and abort.
TEST(InputLoop, CarriageReturnLineFeedEndsALineLikeALineFeed) {
  EXPECT_THAT(callsFor("{\"audio\":\"AAA=\"}\r\nstop\r\nabort\r\n"),
              ElementsAre("line [{\"audio\":\"AAA=\"}]", "stop", "abort", "end"));
}

TEST(InputLoop, ALastLineWithoutTerminatorCounts) { EXPECT_THAT(callsFor("abort"), ElementsAre("abort", "end")); }

TEST(InputLoop, AnOverLongLineArrivesMarkedAndTheNextLineIsIntact) {
  std::string longest(lineLimit, 'A');
  EXPECT_THAT(callsFor(longest + "\n" + std::string(lineLimit + 1, 'B') + "\nstop\n"),
              ElementsAre("line [" + longest + "]", "line <over limit>", "stop", "end"));
  // A word padded past the limit is not the word.
  EXPECT_THAT(callsFor("stop" + std::string(lineLimit, ' ') + "\n"), ElementsAre("line <over limit>", "end"));
}

TEST(InputLoop, EndOfInputAloneEnds) { EXPECT_THAT(callsFor(""), ElementsAre("end")); }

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

// However fast the host writes, the reader stops once `waitingLines` lines
// wait and reads on only as the main thread takes them.
TEST(InputLoop, TheReaderStopsWhileTooManyLinesWait) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int lineCount = 3 * waitingLines;
  std::string input;
  for (int i = 0; i < lineCount; ++i) input += "line " + std::to_string(i) + "\n";
  ASSERT_EQ(write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(ends[1]);

  CountingQueue mainThread;
  std::vector<std::string> handled;
  std::thread reader([&] {
    readInputLines(ends[0], lineLimit, waitingLines, mainThread,
                   {.stop = [] {}, .abort = [] {},
                    .line = [&](const LineSplitter::Line& line) { handled.push_back(line.text); },
                    .endOfInput = [&] { handled.push_back("end"); }});
  });
  // Each turn waits for the reader to fill every slot before one is freed, so
  // a reader that ran ahead would show it in the highest count.
  for (int i = 0; i < lineCount - waitingLines; ++i) mainThread.runOneOnceWaiting(waitingLines);
  for (int i = 0; i <= waitingLines; ++i) mainThread.runOneOnceWaiting(1);
  reader.join();
  close(ends[0]);
  // The end of input may join the last full set of lines.
  EXPECT_GE(mainThread.highest(), static_cast<std::size_t>(waitingLines));
  EXPECT_LE(mainThread.highest(), static_cast<std::size_t>(waitingLines) + 1);
  ASSERT_EQ(handled.size(), static_cast<std::size_t>(lineCount + 1));
  EXPECT_EQ(handled.front(), "line 0");
  EXPECT_EQ(handled[lineCount - 1], "line " + std::to_string(lineCount - 1));
  EXPECT_EQ(handled.back(), "end");
}

}  // namespace
}  // namespace kilvra
