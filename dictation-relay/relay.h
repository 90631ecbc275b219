#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/main_queue.h"
#include "dictation-relay/channel.h"
#include "dictation-relay/launcher.h"
#include "dictation-relay/messages.h"
#include "dictation-relay/relay_process.h"

namespace kilvra::relay {

inline constexpr auto connectTimeout = std::chrono::milliseconds(15'000);

// Once the host's input has ended the worker still answers what it was sent:
// after "stop" it waits up to its 2 s stop limit for the final text. The
// margin covers reading what was still queued on a busy machine; a worker
// that has not closed its end by then is not going to, and the run ends.
inline constexpr auto workerStopLimit = std::chrono::milliseconds(2'000);
inline constexpr auto workerCloseLimit = workerStopLimit + std::chrono::milliseconds(3'000);

// One voice-typing run's relay: makes the channel, opens the worker, and ends
// exactly once through finish(). Every member runs on the main thread; the
// platform's threads reach it only through jobs posted to `mainThread`.
class Relay {
 public:
  struct Setup {
    std::vector<std::string> commandLine;  // program path first
    std::string executablePath;            // where the relay's own executable lies; empty when unknown
    std::function<std::string()> newUuid;
    uid_t userId = 0;  // the relay's own user; a peer must run as it
  };

  Relay(Scheduler& mainThread, Channel& channel, Launcher& launcher, RelayProcess& process, Setup setup);

  // The start-up sequence; afterwards everything happens in posted jobs.
  void start();

  // The single way out: at most one event (only with a problem), the listener
  // closed, the worker asked to quit, the directory removed, then exit 1 with
  // a problem and 0 without. A second call exits 0 at once.
  void finish(std::optional<std::string> problem = std::nullopt);

  const std::string& directory() const { return directory_; }
  const std::string& socketPath() const { return socketPath_; }
  bool connected() const { return connected_; }

 private:
  void opened(std::optional<WorkerHandle> worker);
  void accepted(std::optional<Peer> peer);
  // Admits or refuses the accepted peer once both it and the launched
  // worker are known (a peer of another user is refused at once).
  void decide();
  void timedOut();
  // The host's input ended: the worker has its end of input and is given
  // workerCloseLimit to close its own end.
  void inputEnded();

  Scheduler& mainThread_;
  Channel& channel_;
  Launcher& launcher_;
  RelayProcess& process_;
  Setup setup_;

  std::vector<std::string> arguments_;
  std::string directory_;
  std::string socketPath_;
  bool ownsDirectory_ = false;
  int listener_ = -1;
  std::optional<WorkerHandle> worker_;
  std::optional<Peer> peer_;
  bool peerAccepted_ = false;
  bool decided_ = false;
  bool connected_ = false;
  bool inputEnded_ = false;
  bool finished_ = false;
};

}  // namespace kilvra::relay
