#pragma once

#include <functional>

#include "common/line_reader.h"
#include "common/main_queue.h"

namespace kilvra::dictation {

// The session operations the input lines drive, each run as one main-thread job.
struct InputHandlers {
  std::function<void()> stop;
  std::function<void()> finish;  // with no problem: "abort" and end of input
  std::function<void(const LineReader::Line&)> appendAudio;
};

// Audio-chunk lines are refused above this size, so the reader never holds
// more than this of one line; a longer line reaches appendAudio marked overLimit.
inline constexpr std::size_t inputLineLimit = 90'000;

// At most this many lines wait for the main thread at once: with the line
// limit, what the reader holds stays under six megabytes however fast the
// host writes.
inline constexpr std::ptrdiff_t waitingLineLimit = 64;

// Reads input lines from `fd` until end of input and posts one job per line,
// in order. A "\r\n" terminator counts as "\n". The loop never waits for a
// particular job, but stops reading while waitingLineLimit lines are posted
// and not yet run. Runs on its own thread.
void readInput(int fd, Scheduler& mainThread, const InputHandlers& handlers);

}  // namespace kilvra::dictation
