#include "dictation-worker/reader_loop.h"

namespace kilvra::dictation {

void readInput(int fd, Scheduler& mainThread, const InputHandlers& handlers) {
  LineReader reader(fd, inputLineLimit);
  while (auto line = reader.next()) {
    if (!line->overLimit && line->text == "stop") {
      mainThread.post(handlers.stop);
    } else if (!line->overLimit && line->text == "abort") {
      mainThread.post(handlers.finish);
    } else {
      mainThread.post([append = handlers.appendAudio, line = std::move(*line)] { append(line); });
    }
  }
  mainThread.post(handlers.finish);
}

}  // namespace kilvra::dictation
