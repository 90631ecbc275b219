#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kilvra {

// Reads lines from a descriptor while never holding more than `limit` bytes of
// one line (plus one spare byte for a carriage return). A longer line is
// reported as over the limit and the rest of it is skipped, not stored, so a
// line of any size costs at most the limit in memory.
class LineReader {
 public:
  struct Line {
    std::string text;        // without its terminator; empty when overLimit
    bool overLimit = false;  // the line was longer than the limit
  };

  // With stripCarriageReturn, a "\r\n" terminator is removed whole and the
  // carriage return does not count towards the limit.
  LineReader(int fd, std::size_t limit, bool stripCarriageReturn = false);

  // The next line, or nothing at end of input. A last line without a line
  // feed is still returned. A non-blocking descriptor is waited on with poll;
  // read errors other than EINTR and EAGAIN count as end of input.
  std::optional<Line> next();

 private:
  bool fill();

  int fd_;
  std::size_t limit_;
  bool stripCarriageReturn_;
  std::string buffer_;      // bytes read but not yet consumed
  std::size_t position_ = 0;
  bool ended_ = false;
};

}  // namespace kilvra
