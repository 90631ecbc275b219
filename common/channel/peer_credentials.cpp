/*
 * Asks the kernel for a socket's peer and takes an answer of unexpected size for none.
 */
#include "common/channel/peer_credentials.h"

#include <sys/socket.h>

namespace kilvra::channel {

std::optional<Peer> socketPeer(int socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
    return std::nullopt;
  }
  return Peer{credentials.pid, credentials.uid};
}

}  // namespace kilvra::channel
