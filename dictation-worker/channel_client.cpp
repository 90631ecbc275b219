/*
 * Opens a Unix stream socket, checks who is listening and then lays the connection over
 * descriptors 0 and 1, so the worker talks to the relay through plain standard input and output.
 */
#include "dictation-worker/channel_client.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include "common/channel/peer_credentials.h"

namespace kilvra::dictation {

namespace {

// The listener's user as the kernel recorded it when it called listen().
bool peerIsThisUser(int socket) { return channel::sameUser(channel::socketPeer(socket), getuid()); }

bool connectRetrying(int socket, const sockaddr_un& address) {
  for (;;) {
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool joinChannel(const sockaddr_un& address) {
  int channel = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (channel < 0) return false;
  // The && chain stops at the first failure, so a listener run by another user never gets
  // descriptors 0 and 1.
  bool joined = connectRetrying(channel, address) && peerIsThisUser(channel) &&
                dup2(channel, STDIN_FILENO) >= 0 && dup2(channel, STDOUT_FILENO) >= 0;
  close(channel);
  return joined;
}

}  // namespace kilvra::dictation
