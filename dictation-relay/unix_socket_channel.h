#pragma once

#include <future>
#include <memory>

#include "dictation-relay/channel.h"

namespace kilvra::relay {

// The channel on Linux: a directory in /tmp, a Unix-domain socket whose peer
// is read with SO_PEERCRED, and one thread pumping both ways between the
// connection and the descriptors given here (the relay's standard input and
// output).
class UnixSocketChannel final : public Channel {
 public:
  UnixSocketChannel(int hostInput, int hostOutput) : hostInput_(hostInput), hostOutput_(hostOutput) {}

  bool createDirectory(const std::string& directory) override;
  int makeSocket() override;
  bool bindAndListen(int listener, const sockaddr_un& address) override;
  void startAccepting(int listener, ChannelEvents events) override;
  void admit(bool admitted) override;
  void closeListener(int listener) override;
  void removeDirectory(const std::string& directory) override;

 private:
  int hostInput_;
  int hostOutput_;
  // The accept thread waits on this before it relays a single byte.
  std::shared_ptr<std::promise<bool>> decision_ = std::make_shared<std::promise<bool>>();
  bool decided_ = false;  // main thread only
};

}  // namespace kilvra::relay
