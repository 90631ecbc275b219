#pragma once

#include <functional>
#include <string_view>

namespace kilvra::relay {

// The relay process's own end points: its standard output for its one
// event, the termination and interrupt signals, and exit. The Linux
// implementation is posix_relay_process.h; the fake records all three.
class RelayProcess {
 public:
  virtual ~RelayProcess() = default;

  // Writes the line and a line feed to standard output in one write.
  virtual void writeLine(std::string_view line) = 0;

  // From now on signals 15 and 2 call `onSignal` (on any thread) instead of
  // ending the process, and a write to a closed connection fails instead of
  // raising the broken-pipe signal. Called before any other thread starts.
  virtual void watchSignals(std::function<void()> onSignal) = 0;

  // Ends the process; the real one never returns.
  virtual void exitProcess(int status) = 0;
};

}  // namespace kilvra::relay
