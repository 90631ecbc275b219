#pragma once

#include <functional>
#include <string>
#include <sys/un.h>

namespace kilvra::relay {

// What the accept job reports, each at most once, from its own threads.
struct ChannelEvents {
  std::function<void()> authenticated;  // the one peer runs as this user; the pumps run
  std::function<void()> refused;        // accept failed or the peer is another user
  std::function<void()> ended;          // either pump stopped: the worker or the host went away
};

// The private channel: its directory, the listening socket, the single
// accepted connection and the two byte pumps between it and the relay's own
// standard input and output. The Linux implementation is linux_channel.h; the
// fake (fake_channel.h) records calls and is scripted with failures.
class Channel {
 public:
  virtual ~Channel() = default;

  // Makes `directory` afresh with mode 0700: an existing path (of any kind,
  // symbolic links included) or a missing parent is a failure.
  virtual bool createDirectory(const std::string& directory) = 0;

  // A stream socket for listening, or a negative value.
  virtual int makeSocket() = 0;

  // Binds the socket to `address` and listens with a backlog of one.
  virtual bool bindAndListen(int listener, const sockaddr_un& address) = 0;

  // Accepts exactly one connection on a background thread, checks its user,
  // and then copies bytes both ways until either side ends.
  virtual void startAccepting(int listener, ChannelEvents events) = 0;

  virtual void closeListener(int listener) = 0;

  // Removes the directory and what is in it without following any link; failures are ignored.
  virtual void removeDirectory(const std::string& directory) = 0;
};

}  // namespace kilvra::relay
