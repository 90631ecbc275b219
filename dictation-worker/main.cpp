// kilvra-dictation-worker: joins the relay's private channel, then answers a
// check or runs one voice-typing session over it.
#include <csignal>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/channel/contract.h"
#include "common/channel/info_plist.h"
#include "common/input_loop.h"
#include "common/main_queue.h"
#include "common/output.h"
#include "dictation-worker/audio_chunk.h"
#include "dictation-worker/bundle_info.h"
#include "dictation-worker/channel_client.h"
#include "dictation-worker/command_line.h"
#include "dictation-worker/dictation.h"

namespace {

// At most this many input lines wait for the main thread at once: with the
// line limit, what the reader holds stays under six megabytes however fast
// the host writes.
constexpr std::ptrdiff_t waitingLineLimit = 64;

}  // namespace

int main(int argc, char** argv) {
  using namespace kilvra;
  using namespace kilvra::dictation;
  std::vector<std::string> arguments(argv, argv + argc);
  // An event written after the relay has gone must fail quietly: the closed
  // channel then shows up as end of input, which ends the run with status 0.
  std::signal(SIGPIPE, SIG_IGN);

  // Until the channel is joined nothing may be read or written: every failure
  // here ends the process with status 1 and no output.
  auto path = wordAfter(arguments, channel::ipcOption);
  if (!path) return 1;
  auto address = channel::channelAddress(*path);
  if (!address) return 1;
  if (!joinChannel(*address)) return 1;

  static MainQueue mainThread;
  static auto services = makePulsePocketsphinxServices();
  static Dictation dictation(mainThread, arguments, *services, EventWriter(STDOUT_FILENO));
  const WorkerMode mode = workerModeOf(arguments);
  const bool diagnosticOnly = mode != WorkerMode::dictation;

  if (diagnosticOnly) {
    dictation.emit(readyEvent(channel::readBundleInfo(ownInfoPlistPath()), getpid(), getppid()));
    if (mode == WorkerMode::check) services->exitProcess(0);
  }

  std::thread reader([] {
    readInputLines(STDIN_FILENO, audioLineLimit, waitingLineLimit, mainThread,
                   {.stop = [] { dictation.stop(); },
                    .abort = [] { dictation.finish(); },
                    .line = [](const LineReader::Line& line) { dictation.appendAudio(line); },
                    .endOfInput = [] { dictation.endOfInput(); }});
  });
  reader.detach();
  if (!diagnosticOnly) dictation.start();
  mainThread.run();
  services->exitProcess(0);
}
