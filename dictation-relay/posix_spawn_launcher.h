#pragma once

#include <set>

#include "common/main_queue.h"
#include "dictation-relay/launcher.h"

namespace kilvra::relay {

// Starts Contents/MacOS/<CFBundleExecutable> of a bundle as a detached
// process: a session of its own, standard streams on /dev/null, no other
// descriptors, default signal handling. The completion comes once exec has
// succeeded (or failed). The process is reaped when it exits, on the main
// thread, so a quit request never reaches a reused process id.
class PosixSpawnLauncher final : public Launcher {
 public:
  explicit PosixSpawnLauncher(Scheduler& mainThread) : mainThread_(mainThread) {}

  void open(const std::string& bundle, const std::vector<std::string>& arguments, Completion completion) override;
  void terminate(const WorkerHandle& worker) override;

 private:
  Scheduler& mainThread_;
  std::set<pid_t> reaped_;  // main thread only
};

// The bundle's executable: CFBundleExecutable of Contents/Info.plist, a plain
// file name inside Contents/MacOS; nothing when missing or not a plain name.
std::optional<std::string> bundleExecutable(const std::string& bundle);

}  // namespace kilvra::relay
