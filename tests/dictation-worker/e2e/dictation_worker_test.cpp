#include <atomic>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/uuid.h"
#include "tests/dictation-worker/e2e/speech_audio.h"

namespace kilvra::dictation::testing {
namespace {

using kilvra::testing::programPath;

// The worker started straight on a channel of the test's own, so that its
// standard error and its memory can be watched (the relay hides both).
class WorkerOnChannel {
 public:
  explicit WorkerOnChannel(std::vector<std::string> arguments, ChildProcess::Options options = {}) {
    directory_ = "/tmp/kilvra-voice-" + newUuid();
    ::mkdir(directory_.c_str(), 0700);
    const std::string path = directory_ + "/channel";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    std::vector<std::string> argv{programPath("Kilvra Dictation.app/Contents/MacOS/kilvra-dictation-worker")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.insert(argv.end(), {"--ipc", path});
    worker_ = std::make_unique<ChildProcess>(argv, options);
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 30'000) == 1) channel_ = ::accept(listener_, nullptr, nullptr);
  }

  ~WorkerOnChannel() {
    if (channel_ >= 0) ::close(channel_);
    ::close(listener_);
    worker_.reset();
    ::unlink((directory_ + "/channel").c_str());
    ::rmdir(directory_.c_str());
  }

  bool connected() const { return channel_ >= 0; }
  int channel() const { return channel_; }
  ChildProcess& process() { return *worker_; }

  bool write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t wrote = ::send(channel_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (wrote <= 0) return false;
      done += static_cast<std::size_t>(wrote);
    }
    return true;
  }

  std::optional<Json> readEvent(std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return parseJson(line).value_or(Json(line));
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd waiting{channel_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
      char block[4096];
      ssize_t got = ::read(channel_, block, sizeof block);
      if (got <= 0) return std::nullopt;
      buffer_.append(block, static_cast<std::size_t>(got));
    }
  }

 private:
  std::string directory_;
  int listener_ = -1;
  int channel_ = -1;
  std::string buffer_;
  std::unique_ptr<ChildProcess> worker_;
};

// The peak resident size of a process in KiB, or nothing once it has gone.
std::optional<long> peakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

const Json listening = Json{{"status", "listening"}};
const Json invalidChunk = Json{{"status", "ended"}, {"problem", "Invalid or out-of-order audio chunk."}};

TEST(Worker, AGigabyteLineNeverMakesTheWorkerHoldMoreThanTheLineLimit) {
  TemporaryDirectory directory;
  const std::string pcm = speechPcm(directory, "Thank you very much for your help.", 16000);
  WorkerOnChannel worker({"en-US", "--audio", "16000"});
  ASSERT_TRUE(worker.connected());
  ASSERT_EQ(worker.readEvent(), listening);
  // Largest-size chunks of real speech first, until the recognizer answers:
  // the worker has then read full-size lines and decoded, so what grows
  // afterwards is what the long line costs.
  for (std::size_t offset = 0; offset < pcm.size(); offset += 65'536) {
    ASSERT_TRUE(worker.write(audioChunkLine(pcm.substr(offset, 65'536)) + "\n"));
  }
  std::optional<Json> answer = worker.readEvent();
  ASSERT_TRUE(answer && answer->contains("text")) << (answer ? answer->dump() : "no answer");
  const long before = peakKiB(worker.process().pid()).value_or(0);
  ASSERT_GT(before, 0);

  const std::string block(1 << 20, 'A');
  long highest = before;
  ASSERT_TRUE(worker.write(R"({"audio":")"));
  for (int mebibytes = 0; mebibytes < 1024; ++mebibytes) {
    ASSERT_TRUE(worker.write(block)) << "the worker stopped reading after " << mebibytes << " MiB";
    if (mebibytes % 32 == 0) highest = std::max(highest, peakKiB(worker.process().pid()).value_or(0));
  }
  highest = std::max(highest, peakKiB(worker.process().pid()).value_or(0));
  ASSERT_TRUE(worker.write("\"}\n"));
  std::optional<Json> last;
  while ((last = worker.readEvent()) && last->contains("text")) {
  }
  EXPECT_EQ(last, invalidChunk);
  EXPECT_EQ(worker.process().wait(10s), 0);
  // Holding the line would take a gigabyte; the line limit is 90,000 bytes,
  // and the recognizer may still grow a little as it decodes on its own.
  EXPECT_LT(highest - before, 64 * 1024) << "peak grew from " << before << " KiB to " << highest << " KiB";
  EXPECT_EQ(worker.process().errorOutput(), "");
}

// A host that writes lines much faster than the worker handles them: "stop"
// lines, each tiny on the wire but a job on the main thread, poured in while
// the worker is still loading its recognizer and then all through the grace
// period. The reader must stop reading instead of queueing them all, and the
// 2-second grace must still end the run however many lines keep coming.
TEST(Worker, AHostThatWritesFasterThanTheWorkerHandlesLinesCannotGrowItsMemory) {
  WorkerOnChannel worker({"en-US", "--audio", "16000"});
  ASSERT_TRUE(worker.connected());
  const pid_t pid = worker.process().pid();
  std::string block;
  while (block.size() < (1u << 20)) block += "stop\n";
  std::atomic<std::int64_t> written{0};
  std::thread host([&] {
    // Four gibibytes is far more than any run lasts; the writes fail once the worker has gone.
    while (written < (std::int64_t{4} << 30)) {
      ssize_t sent = ::send(worker.channel(), block.data(), block.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      written += sent;
    }
  });
  const auto started = std::chrono::steady_clock::now();
  long highest = 0;
  std::vector<Json> events;
  std::string buffer;
  // Reads the events while sampling the peak, until the channel ends.
  for (;;) {
    highest = std::max(highest, peakKiB(pid).value_or(0));
    pollfd waiting{worker.channel(), POLLIN, 0};
    if (::poll(&waiting, 1, 5) == 1) {
      char bytes[4096];
      ssize_t got = ::read(worker.channel(), bytes, sizeof bytes);
      if (got <= 0) break;
      buffer.append(bytes, static_cast<std::size_t>(got));
      for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
        events.push_back(parseJson(buffer.substr(0, end)).value_or(Json()));
        buffer.erase(0, end + 1);
      }
    }
    if (std::chrono::steady_clock::now() - started > 60s) break;
  }
  const auto took = std::chrono::steady_clock::now() - started;
  ::shutdown(worker.channel(), SHUT_RDWR);
  host.join();
  EXPECT_EQ(events, (std::vector<Json>{Json{{"status", "stopping"}}, Json{{"status", "ended"}}}));
  EXPECT_EQ(worker.process().wait(10s), 0);
  EXPECT_EQ(worker.process().errorOutput(), "");
  EXPECT_LT(took, 20s) << "the grace period was held back by the stream of lines";
  // The recognizer's model takes some tens of megabytes; lines queued without
  // bound take far more: every "stop" costs a job on the main queue.
  EXPECT_LT(highest, 200 * 1024) << "peak " << highest << " KiB after " << (written >> 20) << " MiB written";
  std::cout << "[ figures  ] peak " << highest << " KiB, " << (written >> 20) << " MiB written in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
}

TEST(Worker, WritesNothingToStandardErrorThroughAWholeSession) {
  TemporaryDirectory directory;
  const std::string pcm = speechPcm(directory, "Thank you very much for your help.", 22050);
  WorkerOnChannel worker({"en_US", "--audio", "22050"});
  ASSERT_TRUE(worker.connected());
  ASSERT_EQ(worker.readEvent(), listening);
  for (std::size_t offset = 0; offset < pcm.size(); offset += 8820) {
    ASSERT_TRUE(worker.write(audioChunkLine(pcm.substr(offset, 8820)) + "\n"));
  }
  ASSERT_TRUE(worker.write("stop\n"));
  std::optional<Json> event;
  std::vector<Json> events;
  while ((event = worker.readEvent()) && (events.push_back(*event), event->value("status", "") != "ended")) {
  }
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), (Json{{"status", "ended"}}));
  EXPECT_EQ(worker.process().wait(10s), 0);
  EXPECT_EQ(worker.process().errorOutput(), "");
}

TEST(Worker, WithoutASoundServerThereIsNoMicrophoneAndNothingOnStandardError) {
  TemporaryDirectory directory;
  ChildProcess::Options options;
  options.environment = {"PULSE_SERVER=unix:" + directory.path() + "/no-server", "HOME=" + directory.path(),
                         "XDG_RUNTIME_DIR=" + directory.path()};
  WorkerOnChannel worker({"en"}, options);
  ASSERT_TRUE(worker.connected());
  EXPECT_EQ(worker.readEvent(),
            (Json{{"status", "ended"},
                  {"problem", "No microphone was found. Connect a microphone and try again."}}));
  EXPECT_EQ(worker.process().wait(10s), 0);
  EXPECT_EQ(worker.process().errorOutput(), "");
}

}  // namespace
}  // namespace kilvra::dictation::testing
