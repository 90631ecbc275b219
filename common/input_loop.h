#pragma once

#include <cstddef>
#include <functional>

#include "common/line_reader.h"
#include "common/main_queue.h"

// The reader thread of a program whose host writes it lines and may end the
// run with the line "stop" or "abort". It cuts the input into lines within a
// limit ("\r\n" ends a line like "\n", so a host that writes CR LF can still
// stop), tells the two words from every other line, and hands each line and
// then the end of input to the main thread as one job each, in order. It
// never waits for a particular job, but stops reading while `waitingLines`
// jobs wait, so a host that writes faster than the program handles lines
// fills the pipe rather than memory.
namespace kilvra {

struct InputHandlers {
  Job stop;   // the line "stop", exactly
  Job abort;  // the line "abort", exactly
  // Any other line; one over the limit arrives empty and marked overLimit.
  std::function<void(const LineSplitter::Line&)> line;
  Job endOfInput;
};

// Calls the handler `line` names, on the calling thread.
void handleInputLine(const InputHandlers& handlers, const LineSplitter::Line& line);

// Reads `fd` until end of input, posting one job per line and a last one for
// the end. Runs on its own thread; `waitingLines` must be at least 1.
void readInputLines(int fd, std::size_t lineLimit, std::ptrdiff_t waitingLines, Scheduler& mainThread,
                    const InputHandlers& handlers);

}  // namespace kilvra
