#include "window-control/wlroots/session.h"

#include "window-control/linux/lock_state.h"
#include "window-control/linux/process_info.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kilvra::windowcontrol::wlroots {

using namespace std::chrono_literals;

// The desktop's own version means nothing to the logic's gates; this one passes them.
SystemVersion WlrootsSession::systemVersion() { return {14, 0, 0}; }

std::int32_t WlrootsSession::ownProcessId() { return static_cast<std::int32_t>(::getpid()); }

bool WlrootsSession::screenCaptureGranted() {
  return desktop_.wayland && desktop_.wayland->canCopy() && desktop_.ipc.answers();
}

bool WlrootsSession::accessibilityGranted() {
  return desktop_.wayland && desktop_.wayland->canType() && desktop_.wayland->canPoint();
}

std::optional<bool> WlrootsSession::locked() {
  // sway answers its version, and builds the tree a list asks for next,
  // while the processes are looked at; a tree asked for before and not
  // taken goes first.
  desktop_.ipc.dropOwed();
  const bool asked = desktop_.ipc.send(SwayIpc::getVersion);
  if (asked) desktop_.askTree();
  std::string environment;
  for (const char* name : {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"}) {
    if (const char* value = std::getenv(name)) environment += std::string(name) + "=" + value + '\0';
  }
  const bool swaylock = swaylockRunning("/proc", ::getuid(), waylandSocketOf(environment));
  const auto hint = logindLockedHint();
  auto version = asked ? desktop_.ipc.receive(SwayIpc::getVersion) : std::nullopt;
  if (!version || !isSwayVersion(*version)) return std::nullopt;
  return lockedBy(hint, swaylock);
}

ScreenAccess WlrootsSession::screenAccess() {
  ScreenAccess access;
  if (!desktop_.wayland || !desktop_.wayland->canCopy()) return access;
  const auto lockState = locked();
  access.captureGranted = lockState.has_value();
  if (access.captureGranted) access.locked = lockState;
  return access;
}

std::optional<std::string> waylandSocketOf(const std::string& environment) {
  std::string runtime;
  std::string display = "wayland-0";
  std::size_t start = 0;
  while (start < environment.size()) {
    std::size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    const std::string_view entry(environment.data() + start, end - start);
    if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) runtime = entry.substr(16);
    if (entry.rfind("WAYLAND_DISPLAY=", 0) == 0 && entry.size() > 16) display = entry.substr(16);
    start = end + 1;
  }
  if (!display.empty() && display.front() == '/') return display;
  if (runtime.empty()) return std::nullopt;
  return runtime + "/" + display;
}

EnvironmentRead readEnvironmentFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ESRCH) return {EnvironmentRead::Outcome::gone, ""};
    return {errno == EACCES || errno == EPERM ? EnvironmentRead::Outcome::refused : EnvironmentRead::Outcome::failed, ""};
  }
  // The two variables sit near the start; a bounded read is enough.
  EnvironmentRead read{EnvironmentRead::Outcome::text, std::string(64 * 1024, '\0')};
  std::size_t filled = 0;
  while (filled < read.text.size()) {
    const ssize_t got = ::read(fd, read.text.data() + filled, read.text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      read.outcome = errno == ESRCH ? EnvironmentRead::Outcome::gone : EnvironmentRead::Outcome::failed;
      break;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  read.text.resize(read.outcome == EnvironmentRead::Outcome::text ? filled : 0);
  return read;
}


bool swaylockRunning(const std::string& procRoot, unsigned uid, const std::optional<std::string>& socket,
                     const EnvironmentReader& readEnvironment, std::chrono::milliseconds settle) {
  // Every request looks at every process, so the walk uses the folder's own
  // descriptor, and reads only the name of each of the user's processes
  // (the kernel writes out a whole stat for each read of one).
  DIR* folder = ::opendir(procRoot.c_str());
  if (!folder) return false;
  struct Closer {
    DIR* folder;
    ~Closer() { ::closedir(folder); }
  } closer{folder};
  const int dir = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat owner {};
    if (::fstatat(dir, name.c_str(), &owner, 0) != 0 || owner.st_uid != uid) continue;
    if (readSmallFile(name + "/comm", 8192, dir) != "swaylock\n") continue;
    // swaylock forks a helper; one that has ended but was not yet reaped
    // locks nothing.
    auto stat = parseProcessStat(readSmallFile(name + "/stat", 8192, dir).value_or(""));
    if (!stat || stat->state == 'Z' || stat->state == 'X') continue;
    const std::filesystem::path process = std::filesystem::path(procRoot) / name;
    // Another session's swaylock that is starting or ending must not pause
    // this one. Between exec naming it and its environment being set up,
    // and once an ending process has given back its memory, its environment
    // reads empty; while exec makes it, reading is refused for a moment;
    // once it has ended, it cannot be opened. Connected to no compositor yet
    // or any more, it locks nothing. One that stays unreadable counts, as its
    // session is unknown.
    EnvironmentRead environ = readEnvironment(process / "environ");
    for (auto waited = 0ms; environ.outcome == EnvironmentRead::Outcome::refused && waited < settle; waited += 10ms) {
      std::this_thread::sleep_for(10ms);
      environ = readEnvironment(process / "environ");
    }
    if (environ.outcome == EnvironmentRead::Outcome::gone) continue;
    if (environ.outcome == EnvironmentRead::Outcome::text && environ.text.empty()) continue;
    const auto theirs = waylandSocketOf(environ.text);
    if (!socket || !theirs || *theirs == *socket) return true;
  }
  return false;
}

}  // namespace kilvra::windowcontrol::wlroots
