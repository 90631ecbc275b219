#pragma once

#include <unistd.h>

#include "common/output.h"
#include "dictation-relay/relay_process.h"

namespace kilvra::relay {

// Standard output, signals 15 and 2 taken by a thread that waits for them
// (they are blocked everywhere else), and _exit.
class PosixRelayProcess final : public RelayProcess {
 public:
  void writeLine(std::string_view line) override;
  void watchSignals(std::function<void()> onSignal) override;
  void exitProcess(int status) override;

 private:
  const EventWriter events_{STDOUT_FILENO};
};

}  // namespace kilvra::relay
