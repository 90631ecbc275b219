#include "common/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace kilvra {
namespace {

// Feeds `input` through a pipe from another thread and collects what the reader returns.
std::vector<LineReader::Line> readAll(const std::string& input, std::size_t limit, bool stripCr = false) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < input.size()) {
      ssize_t n = write(fds[1], input.data() + done, std::min<std::size_t>(input.size() - done, 4093));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fds[1]);
  });
  LineReader reader(fds[0], limit, stripCr);
  std::vector<LineReader::Line> lines;
  while (auto line = reader.next()) lines.push_back(*line);
  writer.join();
  close(fds[0]);
  return lines;
}

TEST(LineReader, SplitsLinesAndKeepsALastLineWithoutTerminator) {
  auto lines = readAll("one\n\nthree\nlast", 100);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "one");
  EXPECT_EQ(lines[1].text, "");
  EXPECT_EQ(lines[2].text, "three");
  EXPECT_EQ(lines[3].text, "last");
  for (const auto& l : lines) EXPECT_FALSE(l.overLimit) << l.text;
}

TEST(LineReader, EmptyInputHasNoLines) { EXPECT_TRUE(readAll("", 10).empty()); }

TEST(LineReader, LimitIsInclusiveAndLongerLinesAreSkippedWhole) {
  std::string exact(70000, 'a');
  std::string over(70001, 'b');
  auto lines = readAll(exact + "\n" + over + "\nnext\n" + over, 70000);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_FALSE(lines[0].overLimit);
  EXPECT_EQ(lines[0].text, exact);
  EXPECT_TRUE(lines[1].overLimit);
  EXPECT_TRUE(lines[1].text.empty());
  EXPECT_EQ(lines[2].text, "next");
  EXPECT_TRUE(lines[3].overLimit);
}

TEST(LineReader, CarriageReturnIsPartOfTheTerminatorOnlyWhenAskedFor) {
  std::string exact(10, 'x');
  auto stripped = readAll(exact + "\r\nab\r\n", 10, true);
  ASSERT_EQ(stripped.size(), 2u);
  EXPECT_EQ(stripped[0].text, exact);
  EXPECT_FALSE(stripped[0].overLimit);
  EXPECT_EQ(stripped[1].text, "ab");
  auto kept = readAll(exact + "\r\nab\r\n", 10, false);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(kept[0].overLimit);
  EXPECT_EQ(kept[1].text, "ab\r");
}

// A host may hand over a non-blocking standard input; no data yet must be
// waited for, not taken as the end of input.
TEST(LineReader, ANonBlockingDescriptorIsWaitedOnNotEnded) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
  LineReader reader(fds[0], 100);
  std::optional<LineReader::Line> first;
  std::thread consumer([&] { first = reader.next(); });
  // Written only once the reader has certainly found the pipe empty: its
  // read either failed with EAGAIN or is still waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(write(fds[1], "late\nlast", 9), 9);
  consumer.join();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "late");
  close(fds[1]);
  auto second = reader.next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text, "last");
  EXPECT_FALSE(reader.next());
  close(fds[0]);
}

}  // namespace
}  // namespace kilvra

namespace kilvra {
namespace {

// The splitter alone, fed one byte at a time: a line cut anywhere comes out
// whole, and an over-long one is never held past the limit and its spare byte.
TEST(LineSplitter, JoinsLinesAcrossChunksAndNeverHoldsMoreThanTheLimit) {
  const std::string input = "ab\r\n" + std::string(9, 'x') + "\nlast";
  LineSplitter splitter(5, true);
  std::vector<LineSplitter::Line> lines;
  std::size_t mostHeld = 0;
  for (char c : input) {
    std::string_view chunk(&c, 1);
    if (auto line = splitter.push(chunk)) lines.push_back(*line);
    EXPECT_TRUE(chunk.empty());
    mostHeld = std::max(mostHeld, splitter.held());
  }
  if (auto line = splitter.finish()) lines.push_back(*line);
  EXPECT_FALSE(splitter.finish());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "ab");
  EXPECT_TRUE(lines[1].overLimit);
  EXPECT_EQ(lines[2].text, "last");
  EXPECT_LE(mostHeld, 6u);
}

}  // namespace
}  // namespace kilvra
