// The byte pump against real descriptors: whichever way the bytes move (spliced
// out of a pipe or copied through a buffer), every byte arrives in order and
// the pump returns when its source ends.
#include "dictation-relay/pumps.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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
    close(sink.read);
    ASSERT_TRUE(writeAll(source.write, "x\n", 2));
    pumping.join();
    close(source.write);
    close(source.read);
    close(sink.write);
  }
}

}  // namespace
}  // namespace kilvra::relay
