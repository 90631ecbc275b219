#include "common/input_loop.h"

#include <memory>
#include <semaphore>

namespace kilvra {

void handleInputLine(const InputHandlers& handlers, const LineSplitter::Line& line) {
  if (!line.overLimit && line.text == "stop") return handlers.stop();
  if (!line.overLimit && line.text == "abort") return handlers.abort();
  handlers.line(line);
}

void readInputLines(int fd, std::size_t lineLimit, std::ptrdiff_t waitingLines, Scheduler& mainThread,
                    const InputHandlers& handlers) {
  // One slot per waiting line: with none free the reader stops reading (and
  // the host's pipe fills) instead of piling lines up on the main queue.
  auto slots = std::make_shared<std::counting_semaphore<>>(waitingLines);
  auto hand = [&](Job job) {
    slots->acquire();
    mainThread.post([slots, job = std::move(job)] {
      slots->release();
      job();
    });
  };
  auto shared = std::make_shared<const InputHandlers>(handlers);
  LineReader reader(fd, lineLimit, /*stripCarriageReturn=*/true);
  while (auto line = reader.next()) {
    hand([shared, line = std::move(*line)] { handleInputLine(*shared, line); });
  }
  mainThread.post(handlers.endOfInput);
}

}  // namespace kilvra
