#include "dictation-worker/reader_loop.h"

#include <memory>
#include <semaphore>

namespace kilvra::dictation {

void readInput(int fd, Scheduler& mainThread, const InputHandlers& handlers) {
  // A host that writes faster than the session handles lines would otherwise
  // pile them up on the main queue without end; one slot per waiting line
  // makes the reader stop reading (and the channel fill) instead.
  auto slots = std::make_shared<std::counting_semaphore<waitingLineLimit>>(waitingLineLimit);
  auto hand = [&](Job job) {
    slots->acquire();
    mainThread.post([slots, job = std::move(job)] {
      slots->release();
      job();
    });
  };
  // A host that ends its lines with CR LF must still be able to stop.
  LineReader reader(fd, inputLineLimit, /*stripCarriageReturn=*/true);
  while (auto line = reader.next()) {
    if (!line->overLimit && line->text == "stop") {
      hand(handlers.stop);
    } else if (!line->overLimit && line->text == "abort") {
      hand(handlers.finish);
    } else {
      hand([append = handlers.appendAudio, line = std::move(*line)] { append(line); });
    }
  }
  mainThread.post(handlers.finish);
}

}  // namespace kilvra::dictation
