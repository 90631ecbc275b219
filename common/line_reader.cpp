#include "common/line_reader.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace kilvra {

namespace {
constexpr std::size_t readSize = 64 * 1024;
}

LineReader::LineReader(int fd, std::size_t limit, bool stripCarriageReturn)
    : fd_(fd), limit_(limit), stripCarriageReturn_(stripCarriageReturn) {}

bool LineReader::fill() {
  if (ended_) return false;
  buffer_.erase(0, position_);
  position_ = 0;
  std::size_t used = buffer_.size();
  buffer_.resize(used + readSize);
  for (;;) {
    ssize_t got = ::read(fd_, buffer_.data() + used, readSize);
    if (got < 0 && errno == EINTR) continue;
    // A host may hand over a non-blocking descriptor: no data yet is not the end.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (got <= 0) {
      buffer_.resize(used);
      ended_ = true;
      return false;
    }
    buffer_.resize(used + static_cast<std::size_t>(got));
    return true;
  }
}

std::optional<LineReader::Line> LineReader::next() {
  Line line;
  bool sawAnything = false;
  // Up to limit + 1 bytes are kept so that a trailing carriage return of a
  // line of exactly `limit` bytes can still be told apart from content.
  const std::size_t keep = limit_ + 1;
  for (;;) {
    if (position_ >= buffer_.size() && !fill()) {
      if (!sawAnything) return std::nullopt;
      break;
    }
    sawAnything = true;
    const char* start = buffer_.data() + position_;
    std::size_t available = buffer_.size() - position_;
    const void* found = std::memchr(start, '\n', available);
    std::size_t take = found ? static_cast<std::size_t>(static_cast<const char*>(found) - start) : available;
    if (!line.overLimit) {
      if (line.text.size() + take > keep) {
        line.overLimit = true;
        line.text.clear();
        line.text.shrink_to_fit();
      } else {
        line.text.append(start, take);
      }
    }
    position_ += take;
    if (found) {
      ++position_;
      break;
    }
  }
  if (!line.overLimit) {
    if (stripCarriageReturn_ && !line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    if (line.text.size() > limit_) {
      line.overLimit = true;
      line.text.clear();
    }
  }
  // Keep the buffer from growing past one read's worth of leftovers.
  if (position_ >= buffer_.size()) {
    buffer_.clear();
    position_ = 0;
  }
  return line;
}

}  // namespace kilvra
