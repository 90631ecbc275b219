#include "dictation-relay/pumps.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <vector>

namespace kilvra::relay {

namespace {

enum class Kind { pipe, socket, other };

Kind kindOf(int fd) {
  struct stat status{};
  if (fstat(fd, &status) != 0) return Kind::other;
  if (S_ISFIFO(status.st_mode)) return Kind::pipe;
  if (S_ISSOCK(status.st_mode)) return Kind::socket;
  return Kind::other;
}

// A host may hand over non-blocking descriptors: "not now" is waited out,
// never taken as the end. True when the call should be tried again.
bool retryable(std::initializer_list<pollfd> waits) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  std::vector<pollfd> fds(waits);
  return ::poll(fds.data(), fds.size(), -1) >= 0 || errno == EINTR;
}

ssize_t spliceOnce(int from, int to, std::size_t length) {
  ssize_t moved;
  do {
    moved = splice(from, nullptr, to, nullptr, length, SPLICE_F_MOVE);
  } while (moved < 0 && retryable({{from, POLLIN, 0}, {to, POLLOUT, 0}}));
  return moved;
}

void copyPump(int from, int to) {
  auto buffer = std::make_unique<char[]>(pumpBufferSize);
  for (;;) {
    ssize_t got = ::read(from, buffer.get(), pumpBufferSize);
    if (got < 0 && retryable({{from, POLLIN, 0}})) continue;
    if (got <= 0) return;
    if (!writeAll(to, buffer.get(), static_cast<std::size_t>(got))) return;
  }
}

// Each call moves what the pipe holds now, as one read and one write would.
// False when the kernel refuses splice for this pair before any byte moved,
// so the caller can copy instead.
bool spliceFromPipe(int from, int to) {
  for (bool movedAny = false;; movedAny = true) {
    ssize_t moved = spliceOnce(from, to, pumpBufferSize);
    if (moved < 0 && !movedAny && errno == EINVAL) return false;
    if (moved <= 0) return true;
  }
}

}  // namespace

bool writeAll(int fd, const char* bytes, std::size_t length) {
  std::size_t offset = 0;
  while (offset < length) {
    ssize_t wrote = ::write(fd, bytes + offset, length - offset);
    if (wrote < 0 && retryable({{fd, POLLOUT, 0}})) continue;
    if (wrote <= 0) return false;
    offset += static_cast<std::size_t>(wrote);
  }
  return true;
}

void pump(int from, int to) {
  // Only a pipe is spliced from: splicing out of a Unix socket into a pipe
  // stalled with bytes left undelivered on Linux 6.18 (bulk data, then short
  // lines), so that direction keeps read and write.
  bool spliced = kindOf(from) == Kind::pipe && kindOf(to) != Kind::other && spliceFromPipe(from, to);
  if (!spliced) copyPump(from, to);
}

}  // namespace kilvra::relay
