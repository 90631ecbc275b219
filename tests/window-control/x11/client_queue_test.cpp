// ClientQueue against real sockets: a stand-in server listening at an
// AF_UNIX address and a child process connected to it as a client would be.
#include <gtest/gtest.h>

#include <cstddef>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <chrono>
#include <thread>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "window-control/x11/client_queue.h"

namespace kilvra::windowcontrol {
namespace {

// A listening socket at an abstract address of its own, as an X server's.
class Listener {
 public:
  explicit Listener(const std::string& name) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address_.sun_family = AF_UNIX;
    const std::string path = name + "-" + std::to_string(getpid());
    std::memcpy(address_.sun_path + 1, path.data(), path.size());
    length_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address_), length_) == 0 && listen(fd_, 8) == 0;
  }
  ~Listener() {
    for (int fd : accepted_) close(fd);
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }

  // A new connection to it; -1 on failure. Safe in a forked child.
  int connectTo() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address_), length_) != 0) return -1;
    return fd;
  }

  // The server's end of the next connection.
  int accept() {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) accepted_.push_back(fd);
    return fd;
  }

 private:
  int fd_ = -1;
  sockaddr_un address_{};
  socklen_t length_ = 0;
  bool ok_ = false;
  std::vector<int> accepted_;
};

// A child process that opens `connections` connections to `server` and one
// to `other`, then waits until told to end (it never reads its sockets),
// asleep or, when `busy`, at work on the processor all the while. `own` is
// the test's own connection, which the child does not keep.
class Client {
 public:
  Client(const Listener& server, int connections, const Listener& other, int own, bool busy = false) {
    int control[2];
    if (pipe2(control, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(control[1]);
      close(own);
      for (int i = 0; i < connections; ++i) {
        if (server.connectTo() < 0) _exit(1);
      }
      if (other.connectTo() < 0) _exit(1);
      if (busy) {
        pollfd ended{control[0], POLLIN, 0};
        while (poll(&ended, 1, 0) == 0) {
        }
        _exit(0);
      }
      char byte = 0;
      (void)!read(control[0], &byte, 1);
      _exit(0);
    }
    close(control[0]);
    control_ = control[1];
  }
  ~Client() { end(); }

  pid_t pid() const { return pid_; }

  void end() {
    if (control_ >= 0) close(control_);
    control_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int control_ = -1;
};

bool sendBytes(int fd, std::size_t count) {
  const std::string bytes(count, 'x');
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(count);
}

// A client with one connection and one with two (a browser's own and its
// toolkit's): every connection to the server counts, none to another
// address does, and bytes the client has not read on any one of them show.
TEST(ClientQueue, WatchesEveryConnectionTheClientHoldsToTheServer) {
  for (int connections : {1, 2, 3}) {
    SCOPED_TRACE(connections);
    Listener server("kilvra-client-queue-server");
    Listener other("kilvra-client-queue-other");
    ASSERT_TRUE(server.ok() && other.ok());
    const int own = server.connectTo();
    ASSERT_GE(own, 0);
    ASSERT_GE(server.accept(), 0);

    Client client(server, connections, other, own);
    ASSERT_GT(client.pid(), 0);
    std::vector<int> ends;
    for (int i = 0; i < connections; ++i) ends.push_back(server.accept());
    ASSERT_GE(other.accept(), 0);
    for (int fd : ends) ASSERT_GE(fd, 0);

    auto queue = ClientQueue::find(own, client.pid());
    ASSERT_TRUE(queue) << "the client's connections were not found";
    EXPECT_EQ(queue->connections(), static_cast<std::size_t>(connections));
    EXPECT_EQ(queue->pending(), std::optional<std::uint64_t>(0));

    // Unread bytes on the last connection alone, then on the first as well.
    ASSERT_TRUE(sendBytes(ends.back(), 3));
    EXPECT_EQ(queue->pending(), std::optional<std::uint64_t>(3));
    ASSERT_TRUE(sendBytes(ends.front(), 5));
    EXPECT_EQ(queue->pending(), std::optional<std::uint64_t>(8));

    // A client that has gone has no reader left.
    client.end();
    EXPECT_EQ(queue->pending(), std::nullopt);
    close(own);
  }
}

// Whether a client has handled what it read: a client asleep stays so, with
// the same mark, from one look to the next; one at work, stopped, or woken
// in between does not.
TEST(ClientQueue, TellsAClientAsleepFromOneAtWorkStoppedOrWokenBetweenLooks) {
  using namespace std::chrono_literals;
  Listener server("kilvra-client-queue-server");
  Listener other("kilvra-client-queue-other");
  ASSERT_TRUE(server.ok() && other.ok());
  const int own = server.connectTo();
  ASSERT_GE(own, 0);
  ASSERT_GE(server.accept(), 0);
  for (bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "busy" : "asleep");
    Client client(server, 1, other, own, busy);
    ASSERT_GT(client.pid(), 0);
    ASSERT_GE(server.accept(), 0);
    ASSERT_GE(other.accept(), 0);
    auto queue = ClientQueue::find(own, client.pid());
    ASSERT_TRUE(queue);
    // Asleep at two looks with the same mark: once it has settled in its
    // wait (at once for a sleeping child, never for a busy one).
    auto settled = [&] {
      const auto first = queue->activity();
      std::this_thread::sleep_for(20ms);
      const auto second = queue->activity();
      return first && second && first->asleep && second->asleep && first->mark == second->mark;
    };
    bool seen = false;
    for (int look = 0; look < 50 && !seen; ++look) seen = settled();
    EXPECT_EQ(seen, !busy);
    if (busy) continue;
    // Stopped, it is not asleep; woken to wait again, its mark has changed.
    const auto before = queue->activity();
    ASSERT_EQ(kill(client.pid(), SIGSTOP), 0);
    bool stopped = false;
    for (int look = 0; look < 1000 && !stopped; ++look) {
      auto now = queue->activity();
      stopped = now && !now->asleep;
      if (!stopped) std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(stopped);
    ASSERT_EQ(kill(client.pid(), SIGCONT), 0);
    bool again = false;
    for (int look = 0; look < 1000 && !again; ++look) {
      auto now = queue->activity();
      again = now && now->asleep && before && now->mark != before->mark;
      if (!again) std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(again);
  }
  close(own);
}

// A process that holds no connection to the server cannot be watched.
TEST(ClientQueue, NothingForAProcessWithoutAConnectionToTheServer) {
  Listener server("kilvra-client-queue-server");
  Listener other("kilvra-client-queue-other");
  ASSERT_TRUE(server.ok() && other.ok());
  const int own = server.connectTo();
  ASSERT_GE(own, 0);
  ASSERT_GE(server.accept(), 0);
  Client client(server, 0, other, own);
  ASSERT_GT(client.pid(), 0);
  ASSERT_GE(other.accept(), 0);
  EXPECT_FALSE(ClientQueue::find(own, client.pid()));
  client.end();
  close(own);
}

}  // namespace
}  // namespace kilvra::windowcontrol
