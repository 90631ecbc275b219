#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kilvra::windowcontrol {

// The bytes an X client has not yet read from its connection to the server.
// A client translates a key event with the keyboard map it holds when it
// reads the event, so a keycode may be bound anew once the client that was
// sent its strokes has read them all; this tells when that is, through the
// kernel's record of the client's socket (sock_diag), rather than by waiting
// a fixed time that a busy client can overrun.
//
// A process may hold several connections to the server: a browser built on
// Chromium has its own and the one its GTK toolkit opens, and which of them
// is sent the key events cannot be told from here. All of them are watched,
// and the process has read its strokes only once every one is empty, which
// the one sent the strokes then is too.
class ClientQueue {
 public:
  // The sockets through which the process `pid` talks to the X server that
  // `serverFd` (this process's own connection) leads to; nothing when there
  // is none that can be found (another user's process, another network
  // namespace, a connection over TCP).
  static std::optional<ClientQueue> find(int serverFd, pid_t pid);

  // The bytes waiting in the client's sockets together; nothing once they
  // have all gone (a socket that has gone has no reader left).
  std::optional<std::uint64_t> pending() const;

  // What the process's threads are doing: whether every one of them is
  // asleep waiting for something (none running or ready to run, in an
  // uninterruptible wait, stopped or traced), and a mark that changes
  // whenever any of them has been on a processor or a thread came or went,
  // which tells two looks apart. Nothing when the process's threads cannot
  // be read (it has gone).
  struct Activity {
    bool asleep = false;
    std::uint64_t mark = 0;
  };
  std::optional<Activity> activity() const;

  // How many connections the client holds to the server.
  std::size_t connections() const { return inodes_.size(); }

  pid_t pid() const { return pid_; }

 private:
  ClientQueue(pid_t pid, std::vector<std::uint32_t> inodes) : pid_(pid), inodes_(std::move(inodes)) {}

  pid_t pid_ = 0;
  std::vector<std::uint32_t> inodes_;
};

}  // namespace kilvra::windowcontrol
