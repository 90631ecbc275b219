// The byte pump against real descriptors: whichever way the bytes move (spliced
// out of a pipe or copied through a buffer), every byte arrives in order and
// the pump returns when its source ends.
#include "dictation-relay/pumps.h"

#include "common/output.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kilvra::relay {
namespace {

struct Ends {
  int read = -1;
  int write = -1;
};

Ends pipeEnds() {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  return {fds[0], fds[1]};
}

Ends socketEnds() {
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  return {fds[0], fds[1]};
}

std::string readAll(int fd) {
  std::string all;
  char buffer[65536];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(got));
  return all;
}

std::string payload() {
  // Several pump buffers and an odd tail, with bytes that differ by position.
  std::string bytes(3 * pumpBufferSize + 4321, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return bytes;
}

// A way that stalls would leave its test waiting forever on a read: ends
// the test run with a failure instead.
class Watchdog {
 public:
  explicit Watchdog(const char* what) {
    guard_ = std::thread([this, what] {
      std::unique_lock lock(mutex_);
      if (!done_.wait_for(lock, std::chrono::seconds(20), [this] { return finished_; })) {
        std::printf("stalled: %s\n", what);
        std::fflush(stdout);
        std::_Exit(1);
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    guard_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread guard_;
};

TEST(PumpTest, MovesEveryByteInOrderBetweenPipesSocketsAndFiles) {
  struct Case {
    const char* name;
    Ends (*source)();
    Ends (*target)();
  };
  for (const Case& c : {Case{"pipe to socket", pipeEnds, socketEnds}, Case{"socket to pipe", socketEnds, pipeEnds},
                        Case{"pipe to pipe", pipeEnds, pipeEnds}, Case{"socket to socket", socketEnds, socketEnds}}) {
    SCOPED_TRACE(c.name);
    Ends source = c.source(), target = c.target();
    std::string sent = payload();
    std::thread writer([&] {
      EXPECT_TRUE(writeAll(source.write, sent.data(), sent.size()));
      close(source.write);
    });
    std::thread pumping([&] {
      pump(source.read, target.write);
      close(target.write);
    });
    EXPECT_EQ(readAll(target.read), sent);
    writer.join();
    pumping.join();
    close(source.read);
    close(target.read);
  }
}

// A host may hand the relay non-blocking descriptors: a source with nothing
// to read yet, or a full target, is waited on, not taken as the end.
TEST(PumpTest, NonBlockingEndsAreWaitedOnNotTakenAsTheEnd) {
  struct Case {
    const char* name;
    Ends (*source)();
    Ends (*target)();
  };
  for (const Case& c : {Case{"pipe to socket", pipeEnds, socketEnds}, Case{"socket to pipe", socketEnds, pipeEnds}}) {
    SCOPED_TRACE(c.name);
    Ends source = c.source(), target = c.target();
    for (int fd : {source.read, target.write}) ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
    std::string sent = payload();
    std::thread writer([&] {
      // A pause first, so the pump finds its source empty.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_TRUE(writeAll(source.write, sent.data(), sent.size()));
      close(source.write);
    });
    std::thread pumping([&] {
      pump(source.read, target.write);
      close(target.write);
    });
    // Reading only after a pause lets the target fill up first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(readAll(target.read), sent);
    writer.join();
    pumping.join();
    close(source.read);
    close(target.read);
  }
}

TEST(PumpTest, CopiesFromAFileWhichCannotBeSplicedTheSameWay) {
  std::string sent = payload();
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(writeAll(fileno(file), sent.data(), sent.size()));
  ASSERT_EQ(lseek(fileno(file), 0, SEEK_SET), 0);
  Ends target = socketEnds();
  std::thread pumping([&] {
    pump(fileno(file), target.write);
    close(target.write);
  });
  EXPECT_EQ(readAll(target.read), sent);
  pumping.join();
  fclose(file);
  close(target.read);
}

TEST(PumpTest, StopsWhenTheTargetIsGoneAndShortLinesPassOneByOne) {
  Watchdog watchdog("a pump whose target went away");
  // As in the relay, a write to a closed end fails instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  for (auto target : {socketEnds, pipeEnds}) {
    Ends source = pipeEnds(), sink = target();
    std::thread pumping([&] { pump(source.read, sink.write); });
    // Each short line is passed on as soon as it is written, without waiting for more.
    for (int n = 0; n < 50; ++n) {
      std::string line = "{\"n\":" + std::to_string(n) + "}\n";
      ASSERT_TRUE(writeAll(source.write, line.data(), line.size()));
      char got[64];
      ASSERT_EQ(read(sink.read, got, sizeof got), static_cast<ssize_t>(line.size()));
      EXPECT_EQ(std::string(got, line.size()), line);
    }
    // The reader going away ends the pump at once, with no byte to fail on.
    close(sink.read);
    pumping.join();
    close(source.write);
    close(source.read);
    close(sink.write);
  }
}


// Both ways on one thread, as the relay runs them: the host's pipes on one
// side, the worker's end of a socket on the other.
struct BothWays {
  Ends hostInput = pipeEnds();
  Ends hostOutput = pipeEnds();
  Ends channel = socketEnds();  // .read is the relay's connection, .write the worker's end
  std::atomic<int> endedFromHost{0};
  std::atomic<int> endedFromWorker{0};
  std::thread pumping;

  void start() {
    signal(SIGPIPE, SIG_IGN);
    pumping = std::thread([this] {
      pumpBothWays(hostInput.read, channel.read, hostOutput.write, [this](bool fromConnection) {
        ++(fromConnection ? endedFromWorker : endedFromHost);
        // As the relay does once the worker's side ends.
        if (fromConnection) shutdown(channel.read, SHUT_RDWR);
      });
    });
  }
  int worker() const { return channel.write; }
  ~BothWays() {
    if (pumping.joinable()) pumping.join();
    for (int fd : {hostInput.read, hostInput.write, hostOutput.read, hostOutput.write, channel.read, channel.write}) {
      if (fd >= 0) close(fd);
    }
  }
};

bool waitFor(const std::atomic<int>& count, int wanted) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (count.load() < wanted) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(PumpBothWaysTest, CarriesBulkBothWaysAtOnceAndLinesOneByOne) {
  Watchdog watchdog("bytes both ways");
  BothWays ways;
  ways.start();
  // Bulk each way at the same time; every byte arrives in order.
  std::string toWorker = payload(), toHost = payload() + "and back";
  std::string atWorker, atHost;
  std::thread host([&] { EXPECT_TRUE(writeAll(ways.hostInput.write, toWorker.data(), toWorker.size())); });
  std::thread worker([&] { EXPECT_TRUE(writeAll(ways.worker(), toHost.data(), toHost.size())); });
  std::thread hostReader([&] {
    char buffer[65536];
    while (atHost.size() < toHost.size()) {
      ssize_t got = read(ways.hostOutput.read, buffer, sizeof buffer);
      if (got <= 0) break;
      atHost.append(buffer, static_cast<std::size_t>(got));
    }
  });
  char buffer[65536];
  while (atWorker.size() < toWorker.size()) {
    ssize_t got = read(ways.worker(), buffer, sizeof buffer);
    if (got <= 0) break;
    atWorker.append(buffer, static_cast<std::size_t>(got));
  }
  host.join();
  worker.join();
  hostReader.join();
  EXPECT_EQ(atWorker, toWorker);
  EXPECT_EQ(atHost, toHost);

  // Then short lines as a host and worker trade them: each crosses at once,
  // without waiting for more bytes behind it.
  for (int n = 0; n < 200; ++n) {
    std::string line = "{\"n\":" + std::to_string(n) + "}\n";
    ASSERT_TRUE(writeAll(ways.hostInput.write, line.data(), line.size()));
    ASSERT_EQ(read(ways.worker(), buffer, sizeof buffer), static_cast<ssize_t>(line.size()));
    ASSERT_EQ(std::string(buffer, line.size()), line);
    std::string answer = "{\"text\":" + std::to_string(n) + "}\n";
    ASSERT_TRUE(writeAll(ways.worker(), answer.data(), answer.size()));
    ASSERT_EQ(read(ways.hostOutput.read, buffer, sizeof buffer), static_cast<ssize_t>(answer.size()));
    ASSERT_EQ(std::string(buffer, answer.size()), answer);
  }
  EXPECT_EQ(ways.endedFromHost.load() + ways.endedFromWorker.load(), 0);
  close(ways.hostInput.write);
  ways.hostInput.write = -1;
  close(ways.worker());
  ways.channel.write = -1;
}

TEST(PumpBothWaysTest, AHostThatDoesNotReadNeverHoldsUpItsInputToTheWorker) {
  Watchdog watchdog("the host's input behind output it does not read");
  BothWays ways;
  ways.start();
  // The worker writes far more than the host's pipe and the socket can hold,
  // and the host reads none of it yet.
  std::string flood(8 * 1024 * 1024, 'w');
  std::thread worker([&] { writeAll(ways.worker(), flood.data(), flood.size()); });
  // Once the host's pipe is full, all of the host's input still reaches the worker.
  for (pollfd room{ways.hostOutput.write, POLLOUT, 0}; poll(&room, 1, 0) != 0;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string sent = payload();
  std::thread host([&] { EXPECT_TRUE(writeAll(ways.hostInput.write, sent.data(), sent.size())); });
  std::string atWorker;
  char buffer[65536];
  while (atWorker.size() < sent.size()) {
    ssize_t got = read(ways.worker(), buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    atWorker.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(atWorker, sent);
  host.join();
  // The host catches up and gets the worker's bytes whole.
  std::size_t atHost = 0;
  bool intact = true;
  while (atHost < flood.size()) {
    ssize_t got = read(ways.hostOutput.read, buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    intact = intact && std::string(buffer, static_cast<std::size_t>(got)).find_first_not_of('w') == std::string::npos;
    atHost += static_cast<std::size_t>(got);
  }
  EXPECT_TRUE(intact);
  EXPECT_EQ(atHost, flood.size());
  worker.join();
  close(ways.hostInput.write);
  ways.hostInput.write = -1;
  close(ways.worker());
  ways.channel.write = -1;
}

TEST(PumpBothWaysTest, EachWayEndsOnItsOwnAndTheOtherGoesOn) {
  Watchdog watchdog("the ends of each way");
  char buffer[64];
  {
    SCOPED_TRACE("the host's input ends first");
    BothWays ways;
    ways.start();
    close(ways.hostInput.write);
    ways.hostInput.write = -1;
    ASSERT_TRUE(waitFor(ways.endedFromHost, 1));
    // The worker's answers still reach the host.
    ASSERT_TRUE(writeAll(ways.worker(), "late\n", 5));
    ASSERT_EQ(read(ways.hostOutput.read, buffer, sizeof buffer), 5);
    EXPECT_EQ(ways.endedFromWorker.load(), 0);
    close(ways.worker());
    ways.channel.write = -1;
    ways.pumping.join();
    EXPECT_EQ(ways.endedFromHost.load(), 1);
    EXPECT_EQ(ways.endedFromWorker.load(), 1);
  }
  {
    SCOPED_TRACE("the worker goes away first");
    BothWays ways;
    ways.start();
    ASSERT_TRUE(writeAll(ways.worker(), "bye\n", 4));
    close(ways.worker());
    ways.channel.write = -1;
    ASSERT_TRUE(waitFor(ways.endedFromWorker, 1));
    ASSERT_EQ(read(ways.hostOutput.read, buffer, sizeof buffer), 4);
    // Nothing the host writes could reach the worker now: that way ends too,
    // without waiting for the host's next bytes.
    ways.pumping.join();
    EXPECT_EQ(ways.endedFromHost.load(), 1);
    EXPECT_EQ(ways.endedFromWorker.load(), 1);
  }
  {
    SCOPED_TRACE("the host stops reading while the worker is silent");
    BothWays ways;
    ways.start();
    close(ways.hostOutput.read);
    ways.hostOutput.read = -1;
    // Ended without a byte from the worker to fail on; once the connection
    // is shut, as the relay then shuts it, the host's way ends as well.
    ASSERT_TRUE(waitFor(ways.endedFromWorker, 1));
    ways.pumping.join();
    EXPECT_EQ(ways.endedFromWorker.load(), 1);
    EXPECT_EQ(ways.endedFromHost.load(), 1);
    EXPECT_EQ(read(ways.worker(), buffer, sizeof buffer), 0) << "the worker reads its end of input";
  }
}

}  // namespace
}  // namespace kilvra::relay
