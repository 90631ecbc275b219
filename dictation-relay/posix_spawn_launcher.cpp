#include "dictation-relay/posix_spawn_launcher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/channel/info_plist.h"

extern char** environ;

namespace kilvra::relay {

namespace {

std::optional<pid_t> spawnDetached(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  words.push_back(path);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // The relay blocks and ignores signals for its own handling; the worker
  // starts with the ordinary defaults, so a quit request ends it.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int number : {SIGPIPE, SIGTERM, SIGINT}) sigaddset(&defaults, number);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // glibc's posix_spawn returns only once exec has succeeded or failed.
  int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return std::nullopt;
  return pid;
}

}  // namespace

std::optional<std::string> bundleExecutable(const std::string& bundle) {
  auto executable = channel::readBundleInfo(bundle + "/Contents/Info.plist").executable;
  if (!executable) return std::nullopt;
  const std::string& name = *executable;
  // The name may only pick a file in Contents/MacOS, never a path elsewhere.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return std::nullopt;
  return name;
}

void PosixSpawnLauncher::open(const std::string& bundle, const std::vector<std::string>& arguments, Completion completion) {
  std::thread([this, bundle, arguments, completion = std::move(completion)] {
    auto name = bundleExecutable(bundle);
    std::optional<pid_t> pid;
    if (name) pid = spawnDetached(bundle + "/Contents/MacOS/" + *name, arguments);
    completion(pid ? std::optional<WorkerHandle>(WorkerHandle{*pid}) : std::nullopt);
    if (!pid) return;
    // Wait for the exit without reaping, so the process id stays ours until
    // the main thread, which alone sends quit requests, has reaped it.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(*pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    mainThread_.post([this, worker = *pid] {
      waitpid(worker, nullptr, 0);
      reaped_.insert(worker);
    });
  }).detach();
}

void PosixSpawnLauncher::terminate(const WorkerHandle& worker) {
  if (worker.pid > 0 && !reaped_.count(worker.pid)) kill(worker.pid, SIGTERM);
}

}  // namespace kilvra::relay
