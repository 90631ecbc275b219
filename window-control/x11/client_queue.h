#pragma once

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace kilvra::windowcontrol {

// The bytes an X client has not yet read from its connection to the server.
// A client translates a key event with the keyboard map it holds when it
// reads the event, so a keycode may be bound anew once the client that was
// sent its strokes has read them all; this tells when that is, through the
// kernel's record of the client's socket (sock_diag), rather than by waiting
// a fixed time that a busy client can overrun.
class ClientQueue {
 public:
  // The socket through which the process `pid` talks to the X server that
  // `serverFd` (this process's own connection) leads to; nothing when it
  // cannot be found (another user's process, another network namespace, a
  // connection over TCP).
  static std::optional<ClientQueue> find(int serverFd, pid_t pid);

  // The bytes waiting in the client's socket; nothing once the socket has gone.
  std::optional<std::uint32_t> pending() const;

  pid_t pid() const { return pid_; }

 private:
  ClientQueue(pid_t pid, std::uint32_t inode) : pid_(pid), inode_(inode) {}

  pid_t pid_ = 0;
  std::uint32_t inode_ = 0;
};

}  // namespace kilvra::windowcontrol
