#include "common/output.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace kilvra {
namespace {

TEST(Output, WritesOneCompactLine) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EventWriter writer(fds[1]);
  ASSERT_TRUE(writer.write(Json{{"status", "ended"}, {"n", 12}}));
  ASSERT_TRUE(writer.writeLine("{\"status\":\"ready\"}"));
  close(fds[1]);
  char buffer[256];
  ssize_t n = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "{\"n\":12,\"status\":\"ended\"}\n{\"status\":\"ready\"}\n");
}

// A reader that has gone is reported, so the caller can take its exit path.
TEST(Output, AClosedReaderIsReportedAsARefusal) {
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  EventWriter writer(fds[1]);
  EXPECT_FALSE(writer.write(Json{{"status", "ended"}}));
  close(fds[1]);
}

// A sink gets each serialised line without its line feed, and its refusal.
TEST(Output, ASinkGetsEachLineAndCanRefuseIt) {
  std::vector<std::string> lines;
  bool accepting = true;
  EventWriter writer([&](std::string_view line) {
    lines.emplace_back(line);
    return accepting;
  });
  EXPECT_TRUE(writer.write(Json{{"text", "caf\xe9"}}));
  accepting = false;
  EXPECT_FALSE(writer.write(Json{{"status", "ended"}}));
  EXPECT_EQ(lines, (std::vector<std::string>{"{\"text\":\"caf\xEF\xBF\xBD\"}", "{\"status\":\"ended\"}"}));
}

// A line far longer than the pipe holds, written to a non-blocking
// descriptor, arrives whole once the reader catches up.
TEST(Output, ANonBlockingDescriptorGetsTheWholeLine) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  const std::string text(1 << 20, 'a');
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(got));
  });
  EXPECT_TRUE(EventWriter(fds[1]).writeLine(text));
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(received, text + "\n");
}

// An event carrying text from elsewhere (a window title, a voice name, a
// transcript) is written with each invalid sequence replaced, never dropped.
TEST(Output, InvalidUtf8IsReplacedWhenWrittenAndRefusedWhenRead) {
  const std::string replacement = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xe9", "caf" + replacement},                              // Latin-1 byte
      {"\xff\xfe", replacement + replacement},                      // two bytes never valid
      {"a\xe2\x82z", "a" + replacement + "z"},                      // truncated sequence, then more text
      {"end\xe2\x82", "end" + replacement},                         // truncated at the very end
      {"\xc0\xaf", replacement + replacement},                      // overlong encoding of "/"
      {"\xed\xa0\x80", replacement + replacement + replacement},   // a surrogate
      {"ok \xe2\x82\xac \xf0\x9f\x8e\x89", "ok \xe2\x82\xac \xf0\x9f\x8e\x89"},  // valid text is kept
  };
  for (const auto& [text, written] : cases) {
    SCOPED_TRACE(written);
    auto line = compactJson(Json{{"text", text}, {"status", "ended"}});
    ASSERT_TRUE(line);
    auto back = parseJson(*line);
    ASSERT_TRUE(back) << "the written line is valid JSON";
    EXPECT_EQ((*back)["text"], written);
    EXPECT_EQ((*back)["status"], "ended");
  }
  auto badKey = compactJson(Json{{std::string("k\xff"), "v"}});
  ASSERT_TRUE(badKey);
  EXPECT_EQ(*badKey, "{\"k" + replacement + "\":\"v\"}");

  EXPECT_FALSE(parseJson("{\"text\":\"\xff\"}"));
  EXPECT_FALSE(parseJson(""));
  EXPECT_TRUE(parseJson("[1]"));
}

// Answers of other programs: nesting is counted before parsing, brackets in
// strings (escaped quotes included) do not count, and an answer over either
// limit is nothing, however well formed.
TEST(Output, AnAnswerDeeperOrLongerThanItsLimitsIsRefusedUnparsed) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  const std::string deep = std::string(4u << 20, '[');
  const Case cases[] = {
      {"3", 0},
      {R"({"a":[1,{"b":[]}]})", 4},
      {R"(["[[[", "\"[{", {}])", 2},
      {"]]][[", 2},
      {std::string(129, '[') + std::string(129, ']'), 129},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonDepth(c.text, 1000), c.depth) << c.text.substr(0, 40);
  // The scan stops just past the limit.
  EXPECT_EQ(jsonDepth(deep, answerDepthLimit), answerDepthLimit + 1);

  const std::string atLimit = std::string(answerDepthLimit, '[') + std::string(answerDepthLimit, ']');
  EXPECT_TRUE(parseBoundedJson(atLimit, 1000));
  EXPECT_FALSE(parseBoundedJson("[" + atLimit + "]", 1000));
  EXPECT_FALSE(parseBoundedJson(deep, 8u << 20));
  EXPECT_FALSE(parseBoundedJson(R"({"a":"12345"})", 12));
  EXPECT_EQ(parseBoundedJson(R"({"a":"12345"})", 13), (Json{{"a", "12345"}}));
  EXPECT_FALSE(parseBoundedJson(R"({"a":)", 100));
}

}  // namespace
}  // namespace kilvra
