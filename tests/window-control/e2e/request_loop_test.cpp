#include <gtest/gtest.h>

#include "tests/window-control/e2e/window_control_run.h"

namespace kilvra::testing {
namespace {

const Json invalid = Json{{"error", "Invalid window control request."}};

class RequestLoop : public ::testing::Test {
 protected:
  XvfbDisplay display;
  WindowControlRun run{display.name()};
};

TEST_F(RequestLoop, AnswersEveryOperationInItsEnvelope) {
  EXPECT_EQ(run.ask(R"({"id":"p","operation":"permissions"})"),
            (Json{{"id", "p"}, {"result", {{"screenCapture", true}, {"accessibility", true}, {"unlocked", true}}}}));
  EXPECT_EQ(run.ask(R"({"id":"q","operation":"requestPermissions","screenCapture":true,"accessibility":true})"),
            (Json{{"id", "q"}, {"result", {{"screenCapture", true}, {"accessibility", true}, {"unlocked", true}}}}));
  EXPECT_EQ(run.ask(R"({"id":"r","operation":"release"})"), (Json{{"id", "r"}, {"result", {{"released", true}}}}));
  EXPECT_EQ(run.ask(R"({"id":"u","operation":"Release"})"), (Json{{"id", "u"}, {"error", "Unknown window control operation."}}));
  EXPECT_EQ(run.ask(R"({"id":"n"})"), (Json{{"id", "n"}, {"error", "Unknown window control operation."}}));
  // The id comes back only when it is a string.
  EXPECT_EQ(run.ask(R"({"operation":"release"})"), (Json{{"id", ""}, {"result", {{"released", true}}}}));
  EXPECT_EQ(run.ask(R"({"id":42,"operation":"release"})"), (Json{{"id", ""}, {"result", {{"released", true}}}}));
  EXPECT_EQ(run.ask(R"({"id":"s","operation":"select","windowId":12.5,"pid":1,"launched":0})"),
            (Json{{"id", "s"}, {"error", "The selected window changed. Refresh the window list."}}));
  run.finish();
}

TEST_F(RequestLoop, RefusesUnreadableLinesWithoutIdAndAnswersTheNext) {
  const std::string refused[] = {"", "[]", "[{\"id\":\"a\",\"operation\":\"release\"}]", "\"release\"", "null", "12",
                                 "{\"id\":\"\xC3\x28\",\"operation\":\"release\"}", "\xFE\xFF", "{\"id\":\"a\""};
  for (const auto& line : refused) {
    EXPECT_EQ(run.askRaw(line), R"({"error":"Invalid window control request."})") << line;
  }
  EXPECT_EQ(run.ask(R"({"id":"after","operation":"release"})"), (Json{{"id", "after"}, {"result", {{"released", true}}}}));
  run.finish();
}

TEST_F(RequestLoop, TakesALineOfExactlyTheLimitAndRefusesOneByteMore) {
  auto padded = [](const std::string& id, std::size_t length) {
    std::string prefix = "{\"id\":\"" + id + "\",\"operation\":\"release\",\"pad\":\"";
    return prefix + std::string(length - prefix.size() - 2, ' ') + "\"}";
  };
  // Multi-byte characters count as bytes.
  std::string accents;
  while (accents.size() < 65536 - 40) accents += "\xC3\xA9";
  std::string withAccents = "{\"id\":\"e\",\"operation\":\"release\",\"p\":\"" + accents;
  withAccents += std::string(65536 - withAccents.size() - 2, 'x') + "\"}";
  ASSERT_EQ(withAccents.size(), 65536u);

  EXPECT_EQ(run.ask(padded("exact", 65536)), (Json{{"id", "exact"}, {"result", {{"released", true}}}}));
  EXPECT_EQ(run.ask(padded("over", 65537)), invalid);
  EXPECT_EQ(run.ask(withAccents), (Json{{"id", "e"}, {"result", {{"released", true}}}}));
  EXPECT_EQ(run.ask(withAccents.substr(0, 65535) + "x\"}"), invalid);
  run.finish();
}

TEST_F(RequestLoop, AGigabyteLineIsRefusedWithinBoundedMemory) {
  ASSERT_EQ(run.ask(R"({"id":"1","operation":"permissions"})")["id"], "1");
  const long startPeak = run.statusKilobytes("VmHWM");
  ASSERT_GT(startPeak, 0);

  const std::string chunk(1 << 20, 'x');
  run.process().write("{\"id\":\"big\",\"pad\":\"");
  long highestRss = 0;
  for (int i = 0; i < 1024; ++i) {
    ASSERT_TRUE(run.process().write(chunk));
    if (i % 64 == 0) highestRss = std::max(highestRss, run.statusKilobytes("VmRSS"));
  }
  EXPECT_EQ(run.ask("\"}"), invalid);
  const long endPeak = run.statusKilobytes("VmHWM");
  EXPECT_LT(endPeak - startPeak, 32 * 1024) << "peak grew from " << startPeak << " kB to " << endPeak << " kB";
  EXPECT_LT(highestRss - startPeak, 32 * 1024);

  EXPECT_EQ(run.ask(R"({"id":"2","operation":"release"})"), (Json{{"id", "2"}, {"result", {{"released", true}}}}));
  run.finish();
}

TEST_F(RequestLoop, AnswersRequestsWrittenAtOnceInOrder) {
  std::string burst;
  for (int i = 0; i < 20; ++i) {
    burst += (i % 3 == 2 ? std::string("[]") : R"({"id":")" + std::to_string(i) + R"(","operation":")" +
                                                    (i % 2 ? "permissions" : "release") + "\"}") + "\n";
  }
  ASSERT_TRUE(run.process().write(burst));
  for (int i = 0; i < 20; ++i) {
    auto line = run.process().readLine();
    ASSERT_TRUE(line) << i;
    Json reply = Json::parse(*line);
    if (i % 3 == 2) {
      EXPECT_EQ(reply, invalid) << i;
    } else {
      EXPECT_EQ(reply["id"], std::to_string(i));
      EXPECT_TRUE(reply["result"].contains(i % 2 ? "unlocked" : "released")) << *line;
    }
  }
  run.finish();
}

TEST_F(RequestLoop, AnswersAFinalLineWithoutLineFeedBeforeExiting) {
  ASSERT_TRUE(run.process().write(R"({"id":"a","operation":"release"})" "\n" R"({"id":"last","operation":"release"})"));
  run.process().closeInput();
  EXPECT_EQ(run.process().readLine(), R"({"id":"a","result":{"released":true}})");
  EXPECT_EQ(run.process().readLine(), R"({"id":"last","result":{"released":true}})");
  run.finish();
}

TEST(RequestLoopEnd, ExitsAtOnceWhenInputEndsIdle) {
  WindowControlRun run;
  // Once it is up and idle, end of input ends it well within the two
  // seconds after which a stuck main thread would be cut short anyway.
  EXPECT_EQ(run.askRaw(R"({"id":"1","operation":"release"})"), R"({"id":"1","result":{"released":true}})");
  run.finish(1s);
}

}  // namespace
}  // namespace kilvra::testing
