/*
 * Builds the channel's paths, turns a path into a Unix-domain address and compares a peer's user.
 * channelAddress only adds the prefix check and leaves the limits to socketAddress.
 */
#include "common/channel/contract.h"

#include <cstring>
#include <sys/socket.h>

namespace kilvra::channel {

// The copy in socketAddress is bounded by channelPathCapacity alone, so a platform with a shorter
// sun_path must fail to compile.
static_assert(sizeof(sockaddr_un{}.sun_path) >= channelPathCapacity);

std::string channelDirectory(const std::string& uuid) { return channelPrefix + uuid; }

std::string socketPathIn(const std::string& directory) { return directory + "/channel"; }

std::optional<sockaddr_un> socketAddress(const std::string& socketPath) {
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (socketPath.size() + 1 > channelPathCapacity) return std::nullopt;
  // A zero byte inside the path would silently shorten it to another address.
  if (socketPath.find('\0') != std::string::npos) return std::nullopt;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  return address;
}

std::optional<sockaddr_un> channelAddress(const std::string& path) {
  if (path.compare(0, std::strlen(channelPrefix), channelPrefix) != 0) return std::nullopt;
  return socketAddress(path);
}

bool sameUser(const std::optional<Peer>& peer, uid_t user) { return peer && peer->uid == user; }

}  // namespace kilvra::channel
