#include "dictation-relay/posix_relay_process.h"

#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace kilvra::relay {

// The relay's one event is dropped when the host no longer reads it; the
// relay ends the same way either way.
void PosixRelayProcess::writeLine(std::string_view line) { events_.writeLine(line); }

void PosixRelayProcess::watchSignals(std::function<void()> onSignal) {
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGTERM);
  sigaddset(&watched, SIGINT);
  // Threads started later inherit the mask, so only the waiting thread ever takes these signals.
  pthread_sigmask(SIG_BLOCK, &watched, nullptr);
  std::thread([watched, onSignal = std::move(onSignal)] {
    for (;;) {
      int number = 0;
      if (sigwait(&watched, &number) == 0) onSignal();
    }
  }).detach();
}

// Every byte went out by direct writes, so nothing waits in a buffer; _exit
// also keeps the pump thread from racing static destructors.
void PosixRelayProcess::exitProcess(int status) { _exit(status); }

}  // namespace kilvra::relay
