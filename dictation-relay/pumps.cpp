#include "dictation-relay/pumps.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <span>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kilvra::relay {

namespace {

// The most an unprivileged process may ask for by default (fs/pipe-max-size).
constexpr int hostPipeSize = 1024 * 1024;

enum class Kind { pipe, socket, other };

Kind kindOf(int fd) {
  struct stat status{};
  if (fstat(fd, &status) != 0) return Kind::other;
  if (S_ISFIFO(status.st_mode)) return Kind::pipe;
  if (S_ISSOCK(status.st_mode)) return Kind::socket;
  return Kind::other;
}

// A read or write that never waits, whatever mode the host left the
// descriptor in: -1 with EAGAIN when it is not ready. Pipes and sockets take
// RWF_NOWAIT; anything else (a file, a terminal) is asked with a zero-timeout
// poll first, since RWF_NOWAIT on a file refuses reads not yet cached.
ssize_t transferNow(int fd, Kind kind, char* bytes, std::size_t length, bool reading) {
  if (kind != Kind::other) {
    iovec part{bytes, length};
    ssize_t done = reading ? preadv2(fd, &part, 1, -1, RWF_NOWAIT) : pwritev2(fd, &part, 1, -1, RWF_NOWAIT);
    if (done >= 0 || errno != EOPNOTSUPP) return done;
  }
  pollfd ready{fd, static_cast<short>(reading ? POLLIN : POLLOUT), 0};
  if (int found = ::poll(&ready, 1, 0); found <= 0) {
    if (found == 0) errno = EAGAIN;
    return -1;
  }
  return reading ? ::read(fd, bytes, length) : ::write(fd, bytes, length);
}

// A host's pipe holds 64 KiB by default, so bulk data crossed it in pieces
// of at most that, each costing a wake-up on both sides. Capacity is only
// raised, never lowered; pages are taken as bytes fill it, and a refusal
// (not a pipe, or the user's pipe allowance used up) leaves it as it was.
void widenPipe(int fd) {
  int size = fcntl(fd, F_GETPIPE_SZ);
  if (size >= 0 && size < hostPipeSize) fcntl(fd, F_SETPIPE_SZ, hostPipeSize);
}

// One way through the relay. Each advance() moves what can move without
// waiting; when nothing can, the way says what to poll for.
class Way {
 public:
  Way(int from, int to)
      : from_(from), to_(to), fromKind_(kindOf(from)), toKind_(kindOf(to)),
        splicing_(fromKind_ == Kind::pipe && toKind_ != Kind::other) {}

  // False once the way has ended: its source ended or a read or write failed.
  bool advance() { return splicing_ ? spliceSome() : copySome(); }

  bool ready() const { return ready_; }
  void makeReady() { ready_ = true; }
  pollfd waitingFor() const { return waiting_; }

  // While it waits for its source, a way also watches its target for being
  // gone (no events asked: poll reports an error or hang-up regardless), so
  // that a reader that went away ends the way without a byte to move.
  std::optional<pollfd> targetWatch() const {
    if (waiting_.fd != from_) return std::nullopt;
    return pollfd{to_, 0, 0};
  }

 private:
  // Only a pipe is spliced from: splicing out of a Unix socket into a pipe
  // stalled with bytes left undelivered on Linux 6.18 (bulk data, then short
  // lines), so that way keeps read and write.
  bool spliceSome() {
    ssize_t moved = ::splice(from_, nullptr, to_, nullptr, pumpBufferSize, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (moved > 0) {
      splicedAny_ = true;
      // Less than asked for: the pipe held no more, so wait instead of asking again.
      if (static_cast<std::size_t>(moved) < pumpBufferSize) wait(from_, POLLIN);
      return true;
    }
    if (moved == 0) return false;
    if (errno == EINTR) return true;
    if (errno == EINVAL && !splicedAny_) {
      // The kernel refuses splice for this pair: copy instead.
      splicing_ = false;
      return true;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // Either the pipe is empty or the target is full; bytes waiting in the
    // pipe say which.
    int queued = 0;
    if (ioctl(from_, FIONREAD, &queued) == 0 && queued > 0) {
      wait(to_, POLLOUT);
    } else {
      wait(from_, POLLIN);
    }
    return true;
  }

  bool copySome() {
    if (!buffer_) buffer_ = std::make_unique<char[]>(pumpBufferSize);
    if (held_ == 0) {
      ssize_t got = transferNow(from_, fromKind_, buffer_.get(), pumpBufferSize, true);
      if (got == 0) return false;
      if (got < 0) return waitUnlessFailed(from_, POLLIN);
      held_ = static_cast<std::size_t>(got);
      sent_ = 0;
      drained_ = held_ < pumpBufferSize;
    }
    ssize_t wrote = transferNow(to_, toKind_, buffer_.get() + sent_, held_ - sent_, false);
    if (wrote == 0) return false;
    if (wrote < 0) return waitUnlessFailed(to_, POLLOUT);
    sent_ += static_cast<std::size_t>(wrote);
    if (sent_ < held_) {
      wait(to_, POLLOUT);  // the target took only part: it is full
    } else {
      held_ = 0;
      if (drained_) wait(from_, POLLIN);
    }
    return true;
  }

  // After a failed read or write: "not now" is waited out, never taken as
  // the end, and an interruption is tried again.
  bool waitUnlessFailed(int fd, short events) {
    if (errno == EINTR) return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    wait(fd, events);
    return true;
  }

  void wait(int fd, short events) {
    waiting_ = {fd, events, 0};
    ready_ = false;
  }

  int from_;
  int to_;
  Kind fromKind_;
  Kind toKind_;
  bool splicing_;
  bool splicedAny_ = false;
  bool ready_ = true;
  pollfd waiting_{};
  std::unique_ptr<char[]> buffer_;  // only when copying
  std::size_t held_ = 0;            // bytes in the buffer
  std::size_t sent_ = 0;            // of which already written
  bool drained_ = false;            // the read that filled the buffer emptied the source
};

// Moves every way on this thread until all have ended, calling `ended` with a
// way's index as it ends. Ready ways are advanced in turn; when none is ready
// one poll waits for any of them.
template <std::size_t count>
void serve(std::array<Way, count>& ways, const std::function<void(std::size_t)>& ended) {
  std::array<bool, count> open;
  open.fill(true);
  std::size_t remaining = count;
  auto close = [&](std::size_t i) {
    open[i] = false;
    --remaining;
    if (ended) ended(i);
  };
  while (remaining > 0) {
    bool anyReady = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (!open[i] || !ways[i].ready()) continue;
      if (!ways[i].advance()) {
        close(i);
      } else {
        anyReady = anyReady || ways[i].ready();
      }
    }
    if (anyReady || remaining == 0) continue;
    // Each open way's wait, and the watch on its target when it has one.
    std::array<pollfd, 2 * count> waits{};
    std::array<std::size_t, 2 * count> wayOf{};
    std::array<bool, 2 * count> watchesTarget{};
    nfds_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!open[i]) continue;
      wayOf[used] = i;
      watchesTarget[used] = false;
      waits[used++] = ways[i].waitingFor();
      if (auto watch = ways[i].targetWatch()) {
        wayOf[used] = i;
        watchesTarget[used] = true;
        waits[used++] = *watch;
      }
    }
    if (::poll(waits.data(), used, -1) < 0) {
      if (errno == EINTR) continue;
      for (std::size_t i = 0; i < count; ++i) {
        if (open[i]) close(i);
      }
      return;
    }
    for (nfds_t k = 0; k < used; ++k) {
      if (waits[k].revents == 0) continue;
      std::size_t way = wayOf[k];
      if (watchesTarget[k]) {
        // Nothing this way reads could be delivered any more.
        if (open[way]) close(way);
      } else {
        // An error or hang-up counts as ready too: the next read or write reports it.
        ways[way].makeReady();
      }
    }
  }
}

}  // namespace

void pump(int from, int to) {
  std::array<Way, 1> ways{Way(from, to)};
  serve(ways, {});
}

void pumpBothWays(int hostInput, int connection, int hostOutput, const std::function<void(bool fromConnection)>& wayEnded) {
  // The connection is the relay's own: made non-blocking, a full socket
  // returns from splice at once instead of holding the other way up.
  int flags = fcntl(connection, F_GETFL);
  if (flags >= 0) fcntl(connection, F_SETFL, flags | O_NONBLOCK);
  for (int pipe : {hostInput, hostOutput}) widenPipe(pipe);
  std::array<Way, 2> ways{Way(hostInput, connection), Way(connection, hostOutput)};
  serve(ways, [&](std::size_t way) { wayEnded(way == 1); });
}

}  // namespace kilvra::relay
