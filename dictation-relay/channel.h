#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/un.h>

#include "common/channel/contract.h"

namespace kilvra::relay {

// The process at the other end of the accepted connection, as the kernel
// recorded it when that process connected.
using Peer = channel::Peer;

// What the accept job reports, each at most once, from its own threads.
struct ChannelEvents {
  // The one connection was accepted: its peer, or nothing when the kernel
  // would not say. Nothing is relayed until admit() decides.
  std::function<void(std::optional<Peer>)> accepted;
  std::function<void()> refused;  // accept itself failed
  // The host's input ended, or the worker no longer takes it. The worker has
  // been told (it reads its own end of input after every byte the host wrote)
  // and what it still writes goes on reaching the host.
  std::function<void()> inputEnded;
  // Nothing more can reach the host: the worker closed its end (or reading
  // from it failed), or the host's output is gone.
  std::function<void()> ended;
};

// The private channel: its directory, the listening socket, the single
// accepted connection and the byte pump both ways between it and the relay's own
// standard input and output. The Linux implementation is unix_socket_channel.h; the
// fake (fake_relay_services.h) records calls and is scripted with failures.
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

  // Accepts exactly one connection on a background thread and reports its
  // peer; once admitted, copies bytes both ways. The host's end of input is
  // passed on to the worker, not acted on; the worker's bytes keep flowing to
  // the host until the worker closes its end or the host's output goes.
  virtual void startAccepting(int listener, ChannelEvents events) = 0;

  // The decision on the accepted connection, once: relay it (true), or close
  // it without a byte of the host's input having reached it (false).
  virtual void admit(bool admitted) = 0;

  virtual void closeListener(int listener) = 0;

  // Removes the directory and what is in it without following any link; failures are ignored.
  virtual void removeDirectory(const std::string& directory) = 0;
};

}  // namespace kilvra::relay
