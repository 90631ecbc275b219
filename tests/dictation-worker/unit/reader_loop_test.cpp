#include "dictation-worker/reader_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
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
  EXPECT_THAT(sessionCallsFor("{\"audio\":\"AAA=\"}\nstop\nabort\n\nSTOP\nstop \nabort\r\nlast"),
              ElementsAre("appendAudio [{\"audio\":\"AAA=\"}]", "stop", "finish", "appendAudio []",
                          "appendAudio [STOP]", "appendAudio [stop ]", "appendAudio [abort\r]", "appendAudio [last]",
                          "finish"));
}

TEST(ReaderLoopTest, AnOverLongLineReachesTheSessionMarkedAndTheNextLineIsIntact) {
  std::string longest(inputLineLimit, 'A');
  EXPECT_THAT(sessionCallsFor(longest + "\n" + std::string(inputLineLimit + 1, 'B') + "\nstop\n"),
              ElementsAre("appendAudio [" + longest + "]", "appendAudio <over limit>", "stop", "finish"));
}

TEST(ReaderLoopTest, EndOfInputAloneFinishes) { EXPECT_THAT(sessionCallsFor(""), ElementsAre("finish")); }

}  // namespace
}  // namespace kilvra::dictation
