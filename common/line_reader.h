#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kilvra {

// Cuts a byte stream, handed over in chunks of any size, into lines while
// never holding more than `limit` bytes of one line (plus one spare byte for
// a carriage return). A longer line is reported as over the limit and the
// rest of it is skipped, not stored, so a line of any size costs at most the
// limit in memory. Pure: it reads no descriptor, so it can be driven by tests.
class LineSplitter {
 public:
  struct Line {
    std::string text;        // without its terminator; empty when overLimit
    bool overLimit = false;  // the line was longer than the limit
  };

  // With stripCarriageReturn, a "\r\n" terminator is removed whole and the
  // carriage return does not count towards the limit.
  LineSplitter(std::size_t limit, bool stripCarriageReturn = false);

  // Takes bytes from the front of `bytes` up to and including the first line
  // feed, and yields the line that feed ends; without a line feed it takes
  // them all and yields nothing. `bytes` is left holding what was not taken.
  std::optional<Line> push(std::string_view& bytes);

  // End of input: the last line when it had no line feed, else nothing.
  std::optional<Line> finish();

  // Bytes of the unfinished line held now.
  std::size_t held() const { return line_.text.size(); }

 private:
  Line complete();

  std::size_t limit_;
  bool stripCarriageReturn_;
  Line line_;              // the line being gathered
  bool started_ = false;   // a byte of the next line has been seen
};

// Reads lines from a descriptor through a LineSplitter: at most one read's
// worth of bytes plus the splitter's limit is held at any time.
class LineReader {
 public:
  using Line = LineSplitter::Line;

  LineReader(int fd, std::size_t limit, bool stripCarriageReturn = false);

  // The next line, or nothing at end of input. A last line without a line
  // feed is still returned. A non-blocking descriptor is waited on with poll;
  // read errors other than EINTR and EAGAIN count as end of input.
  std::optional<Line> next();

 private:
  bool fill();

  int fd_;
  LineSplitter splitter_;
  std::string buffer_;  // the last read; bytes from position_ on are not yet split
  std::size_t position_ = 0;
  bool ended_ = false;
};

}  // namespace kilvra
