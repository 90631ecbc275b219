#include "dictation-worker/channel_address.h"

#include <cstring>
#include <sys/socket.h>

namespace kilvra::dictation {

static_assert(sizeof(sockaddr_un{}.sun_path) >= channelPathCapacity);

std::optional<sockaddr_un> channelAddress(const std::string& path) {
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.compare(0, std::strlen(channelPrefix), channelPrefix) != 0) return std::nullopt;
  if (path.size() + 1 > channelPathCapacity) return std::nullopt;
  // A zero byte inside the path would silently shorten it to another address.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

}  // namespace kilvra::dictation
