#include "window-control/logic/request_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <stdexcept>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "window-control/fakes/fake_desktop.h"

namespace kilvra::windowcontrol {
namespace {

using namespace std::chrono_literals;

class RunRequest : public ::testing::Test {
 protected:
  FakeDesktop desktop;
  WindowControl state{desktop};
};

TEST_F(RunRequest, EchoesOnlyStringIdsAndWrapsTheResult) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id":"a","operation":"release"})", "a"},
      {R"({"id":"","operation":"release"})", ""},
      {R"({"operation":"release"})", ""},
      {R"({"id":42,"operation":"release"})", ""},
      {R"({"id":null,"operation":"release"})", ""},
      {R"({"id":{"a":"b"},"operation":"release"})", ""},
      {R"({"id":["x"],"operation":"release"})", ""},
  };
  for (const auto& [request, id] : cases) {
    Json reply = runRequest(state, Json::parse(request));
    EXPECT_EQ(reply, (Json{{"id", id}, {"result", {{"released", true}}}})) << request;
    EXPECT_TRUE(reply["id"].is_string()) << request;
  }
}

TEST_F(RunRequest, AFailureCarriesOnlyItsMessageAsTheError) {
  Json reply = runRequest(state, Json::parse(R"({"id":"7","operation":"Select"})"));
  EXPECT_EQ(reply, (Json{{"id", "7"}, {"error", "Unknown window control operation."}}));
}

TEST_F(RunRequest, AnExceptionFailsOnlyItsOwnRequest) {
  desktop.windows = std::vector<PlatformWindow>{PlatformWindow{7, true, WindowOwner{100, "XTerm"}, {0, 0, 300, 200}, "T"}};
  desktop.applications = {RunningApplication{100, true, 1000.5, std::nullopt, std::nullopt}};
  const std::function<void()> throwers[] = {[] { throw std::runtime_error("library text"); },
                                            [] { throw std::bad_alloc(); }, [] { throw 42; }};
  for (const auto& thrower : throwers) {
    desktop.beforeShareableWindows = thrower;
    Json reply = runRequest(state, Json::parse(R"({"id":"7","operation":"list"})"));
    EXPECT_EQ(reply, (Json{{"id", "7"}, {"error", "Window control could not complete the request."}}));
    desktop.beforeShareableWindows = nullptr;
    reply = runRequest(state, Json::parse(R"({"id":"8","operation":"list"})"));
    ASSERT_TRUE(reply.contains("result")) << reply;
    EXPECT_EQ(reply["result"]["windows"].size(), 1u);
  }
}

TEST_F(RunRequest, CapturesAreLetGoOfOnceTheirWindowIsNoLongerSelected) {
  // After every request, whatever it did, with the selection as it then stands.
  state.selected = SelectedWindow{7, 100, 1000.5, "token"};
  runRequest(state, Json::parse(R"({"id":"1","operation":"permissions"})"));
  runRequest(state, Json::parse(R"({"id":"2","operation":"nonsense"})"));
  desktop.beforeShareableWindows = [] { throw std::runtime_error("broken"); };
  runRequest(state, Json::parse(R"({"id":"3","operation":"list"})"));
  runRequest(state, Json::parse(R"({"id":"4","operation":"release"})"));
  runRequest(state, Json::parse(R"({"id":"5","operation":"capture","generation":"stale"})"));
  EXPECT_EQ(desktop.releasedCaptures,
            (std::vector<std::optional<std::uint32_t>>{7, 7, 7, std::nullopt, std::nullopt}));
}

TEST_F(RunRequest, SystemsOlderThan12Point3AreRefusedForEveryOperation) {
  const std::pair<SystemVersion, bool> versions[] = {
      {{12, 2, 0}, false}, {{12, 2, 99}, false}, {{11, 9, 9}, false}, {{12, 3, 0}, true},
      {{12, 3, 1}, true},  {{12, 10, 0}, true},  {{13, 0, 0}, true},
  };
  const char* const operations[] = {"permissions", "requestPermissions", "release", "list", "nonsense"};
  for (const auto& [version, supported] : versions) {
    for (const char* operation : operations) {
      desktop.version = version;
      desktop.calls.clear();
      state.selected = SelectedWindow{1, 2, 3.0, "token"};
      Json request{{"id", "a"}, {"operation", operation}, {"screenCapture", true}};
      Json reply = runRequest(state, request);
      std::string label = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                          std::to_string(version.patch) + " " + operation;
      if (supported) {
        EXPECT_NE(reply.value("error", ""), "Window control requires macOS 12.3 or later.") << label;
        continue;
      }
      EXPECT_EQ(reply, (Json{{"id", "a"}, {"error", "Window control requires macOS 12.3 or later."}})) << label;
      // `handle` never ran: no desktop call beyond the version (and letting go of
      // captures of other windows), no prompt, the selection kept.
      EXPECT_EQ(desktop.calls, (std::vector<std::string>{"systemVersion", "releaseCaptures"})) << label;
      EXPECT_TRUE(state.selected) << label;
    }
  }
}

// A main thread driven by the test: jobs posted by the reader wait here until
// the test runs them.
class HeldJobs final : public Scheduler {
 public:
  void post(Job job) override {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      ++posted_;
    }
    changed_.notify_all();
  }
  TimerId after(std::chrono::nanoseconds, Job) override { return 0; }
  void cancel(TimerId) override {}

  // The next posted job, or nothing once the reader has finished.
  std::optional<Job> next() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 10s, [&] { return !jobs_.empty() || finished_; })) return std::nullopt;
    if (jobs_.empty()) return std::nullopt;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
  }
  void finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }
  int posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  // Whether more than `count` jobs get posted within `time`.
  bool postsMoreThan(int count, std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, time, [&] { return posted_ > count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  int posted_ = 0;
  bool finished_ = false;
};

// Runs the reader loop over pipes with the test thread as the main thread.
class ReaderLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(input_), 0);
    ASSERT_EQ(pipe(output_), 0);
    reader_ = std::thread([this] {
      readRequests(input_[0], EventWriter(output_[1]), mainThread, state);
      close(output_[1]);
      mainThread.finish();
    });
  }
  void TearDown() override {
    closeInput();
    while (auto job = mainThread.next()) (*job)();
    reader_.join();
    close(input_[0]);
    close(output_[0]);
  }
  void write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t wrote = ::write(input_[1], bytes.data() + done, bytes.size() - done);
      ASSERT_GT(wrote, 0);
      done += static_cast<std::size_t>(wrote);
    }
  }
  void closeInput() {
    if (input_[1] >= 0) close(input_[1]);
    input_[1] = -1;
  }
  // Runs main-thread jobs until the reader ends; returns every reply line.
  std::vector<Json> repliesAfterEnd() {
    closeInput();
    while (auto job = mainThread.next()) (*job)();
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(output_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    std::vector<Json> replies;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      replies.push_back(Json::parse(text.substr(start, end - start)));
    }
    EXPECT_TRUE(text.empty() || text.back() == '\n') << text;
    return replies;
  }

  FakeDesktop desktop;
  WindowControl state{desktop};
  HeldJobs mainThread;
  int input_[2] = {-1, -1};
  int output_[2] = {-1, -1};
  std::thread reader_;
};

TEST_F(ReaderLoop, HandsOverOneRequestAtATimeAndAnswersInOrder) {
  write("{\"id\":\"1\",\"operation\":\"release\"}\n{\"id\":\"2\",\"operation\":\"permissions\"}\n");
  auto first = mainThread.next();
  ASSERT_TRUE(first);
  // The reader waits for the first reply before it reads the second line:
  // given a quarter of a second, a reader that did not wait would have
  // handed the second request over too.
  EXPECT_FALSE(mainThread.postsMoreThan(1, 250ms)) << "the second request was handed over before the first reply";
  EXPECT_EQ(mainThread.posted(), 1);
  (*first)();
  auto replies = repliesAfterEnd();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], (Json{{"id", "1"}, {"result", {{"released", true}}}}));
  EXPECT_EQ(replies[1]["id"], "2");
  EXPECT_EQ(replies[1]["result"], (Json{{"screenCapture", true}, {"accessibility", true}, {"unlocked", true}}));
}

TEST_F(ReaderLoop, AnswersUnreadableLinesWithoutIdAndGoesOn) {
  write(std::string(3 * requestLineLimit, '{') + "\n" + "\n[]\nnull\n\xC3\x28\n" +
        "{\"id\":\"after\",\"operation\":\"release\"}");  // the last line has no line feed
  auto replies = repliesAfterEnd();
  ASSERT_EQ(replies.size(), 6u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(replies[i], invalidRequestReply()) << i;
  EXPECT_EQ(replies[0], (Json{{"error", "Invalid window control request."}}));
  EXPECT_EQ(replies[5], (Json{{"id", "after"}, {"result", {{"released", true}}}}));
}

TEST_F(ReaderLoop, AcceptsARequestUpToTheLineLimitAndNoLonger) {
  auto padded = [](std::size_t length) {
    std::string prefix = "{\"id\":\"p\",\"operation\":\"release\",\"pad\":\"";
    return prefix + std::string(length - prefix.size() - 2, 'x') + "\"}\n";
  };
  // More than a pipe holds, while the reader waits on the first reply.
  std::thread writer([&] { write(padded(requestLineLimit) + padded(requestLineLimit + 1)); });
  (*mainThread.next())();
  writer.join();
  auto replies = repliesAfterEnd();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], (Json{{"id", "p"}, {"result", {{"released", true}}}}));
  EXPECT_EQ(replies[1], invalidRequestReply());
}

TEST_F(ReaderLoop, ACarriageReturnBeforeTheLineFeedEndsTheLineAndIsNotCounted) {
  auto padded = [](std::size_t length, const std::string& ending) {
    std::string prefix = "{\"id\":\"p\",\"operation\":\"release\",\"pad\":\"";
    return prefix + std::string(length - prefix.size() - 2, 'x') + "\"}" + ending;
  };
  std::thread writer([&] {
    write(padded(requestLineLimit, "\r\n") + padded(requestLineLimit + 1, "\r\n") +
          "{\"id\":\"q\",\"operation\":\"release\"}\r\n" + "{\"id\":\"r\",\"operation\":\"release\"}\r");
  });
  (*mainThread.next())();
  writer.join();
  auto replies = repliesAfterEnd();
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0], (Json{{"id", "p"}, {"result", {{"released", true}}}}));
  EXPECT_EQ(replies[1], invalidRequestReply());
  EXPECT_EQ(replies[2], (Json{{"id", "q"}, {"result", {{"released", true}}}}));
  // A last line without a line feed loses its carriage return as well.
  EXPECT_EQ(replies[3], (Json{{"id", "r"}, {"result", {{"released", true}}}}));
}

}  // namespace
}  // namespace kilvra::windowcontrol
