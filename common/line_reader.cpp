/*
 * Cuts what a descriptor delivers into lines of bounded length. LineReader::next feeds its buffer
 * to the LineSplitter and refills it when used up, until a line is complete. A partial line stays
 * in the splitter between reads.
 */
#include "common/line_reader.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace kilvra {

namespace {
constexpr std::size_t readSize = 64 * 1024;
}

LineSplitter::LineSplitter(std::size_t limit, bool stripCarriageReturn)
    : limit_(limit), stripCarriageReturn_(stripCarriageReturn) {}

std::optional<LineSplitter::Line> LineSplitter::push(std::string_view& bytes) {
  if (bytes.empty()) return std::nullopt;
  started_ = true;
  const std::size_t feed = bytes.find('\n');
  const std::size_t take = feed == std::string_view::npos ? bytes.size() : feed;
  // Up to limit + 1 bytes are kept so that a trailing carriage return of a
  // line of exactly `limit` bytes can still be told apart from content.
  if (!line_.overLimit) {
    // With a limit of 5, "hello" and a carriage return make 6 bytes and are kept. A seventh byte
    // drops the text, and the flag then skips the rest of the line.
    if (line_.text.size() + take > limit_ + 1) {
      line_.overLimit = true;
      line_.text.clear();
      line_.text.shrink_to_fit();
    } else {
      line_.text.append(bytes.substr(0, take));
    }
  }
  if (feed == std::string_view::npos) {
    bytes.remove_prefix(take);
    return std::nullopt;
  }
  bytes.remove_prefix(take + 1);
  return complete();
}

std::optional<LineSplitter::Line> LineSplitter::finish() {
  // Input that ends in a line feed leaves nothing started, so no empty extra line is reported.
  if (!started_) return std::nullopt;
  return complete();
}

LineSplitter::Line LineSplitter::complete() {
  Line line = std::move(line_);
  line_ = Line{};
  started_ = false;
  if (!line.overLimit) {
    if (stripCarriageReturn_ && !line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    // Catches the spare byte push let through: "hello!" under a limit of 5, with no carriage
    // return to remove.
    if (line.text.size() > limit_) {
      line.overLimit = true;
      line.text.clear();
    }
  }
  return line;
}

LineReader::LineReader(int fd, std::size_t limit, bool stripCarriageReturn)
    : fd_(fd), splitter_(limit, stripCarriageReturn) {}

bool LineReader::fill() {
  if (ended_) return false;
  buffer_.resize(readSize);
  position_ = 0;
  for (;;) {
    ssize_t got = ::read(fd_, buffer_.data(), readSize);
    if (got < 0 && errno == EINTR) continue;
    // A host may hand over a non-blocking descriptor: no data yet is not the end.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd waiting{fd_, POLLIN, 0};
      // Waits without a timeout; the next read then tells data from end or error.
      if (::poll(&waiting, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (got <= 0) {
      buffer_.clear();
      ended_ = true;
      return false;
    }
    buffer_.resize(static_cast<std::size_t>(got));
    return true;
  }
}

std::optional<LineReader::Line> LineReader::next() {
  for (;;) {
    if (position_ >= buffer_.size() && !fill()) return splitter_.finish();
    std::string_view rest(buffer_.data() + position_, buffer_.size() - position_);
    std::optional<Line> line = splitter_.push(rest);
    // push shortened `rest`, so the difference is where the next unsplit byte lies.
    position_ = buffer_.size() - rest.size();
    if (line) return line;
  }
}

}  // namespace kilvra
