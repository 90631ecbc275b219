#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kilvra::relay {

// A worker application that the launcher reported running.
struct WorkerHandle {
  pid_t pid = -1;
};

// Opens the worker's application bundle as a new, detached instance and can
// later ask it to quit. The Linux implementation (posix_spawn_launcher.h) reads the
// bundle's executable name from its property list and starts it in a session
// of its own; the fake (fake_relay_services.h) records what was asked.
class Launcher {
 public:
  // Called exactly once, on any thread: the running worker, or nothing when
  // the bundle is missing or could not be started.
  using Completion = std::function<void(std::optional<WorkerHandle>)>;

  virtual ~Launcher() = default;

  // Starts the bundle's executable with `arguments` (its own path is not one of them).
  virtual void open(const std::string& bundle, const std::vector<std::string>& arguments, Completion completion) = 0;

  // Asks the worker to quit; nothing is waited for. Main thread only.
  virtual void terminate(const WorkerHandle& worker) = 0;
};

}  // namespace kilvra::relay
