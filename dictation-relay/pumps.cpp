#include "dictation-relay/pumps.h"

#include <cerrno>
#include <memory>
#include <unistd.h>

namespace kilvra::relay {

bool writeAll(int fd, const char* bytes, std::size_t length) {
  std::size_t offset = 0;
  while (offset < length) {
    ssize_t wrote = ::write(fd, bytes + offset, length - offset);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    offset += static_cast<std::size_t>(wrote);
  }
  return true;
}

void pump(int from, int to) {
  auto buffer = std::make_unique<char[]>(pumpBufferSize);
  for (;;) {
    ssize_t got = ::read(from, buffer.get(), pumpBufferSize);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    if (!writeAll(to, buffer.get(), static_cast<std::size_t>(got))) return;
  }
}

}  // namespace kilvra::relay
