// speech-output: lists the installed voices, or speaks (or, with "--render",
// renders to PCM audio events) the one reply that the host writes to
// standard input, then exits with status 0.
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/main_queue.h"
#include "speech-output/entry.h"
#include "speech-output/flite_espeak_synthesizer.h"
#include "speech-output/speaker.h"

namespace {

// flite, espeak-ng and the sound client library print diagnostics of their
// own on standard error, which the host must never receive.
void silenceStandardError() {
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    if (null != STDERR_FILENO) close(null);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kilvra;
  using namespace kilvra::speech;
  silenceStandardError();
  // A host that stops reading must not turn the exit status into a signal;
  // the failed write is dropped like any line that cannot be written.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments(argv + 1, argv + argc);

  static MainQueue mainQueue;
  static FliteEspeakSynthesizer synthesizer;
  static Speaker speaker(synthesizer, mainQueue, renderRequested(arguments), standardOutput());

  switch (modeOf(arguments)) {
    case Mode::check:
      speaker.emit(Json{{"status", "ready"}});
      _exit(0);
    case Mode::voices:
      speaker.emit(voiceListEvent(speaker.synthesizer()));
      _exit(0);
    case Mode::reply:
      break;
  }
  std::thread reader([] { readInput(STDIN_FILENO, mainQueue, speaker); });
  reader.detach();
  mainQueue.run();
  return 0;
}
