#include "window-control/wlroots/session.h"

#include "window-control/linux/lock_state.h"
#include "window-control/linux/process_info.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kilvra::windowcontrol::wlroots {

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
  if (!desktop_.ipc.answers()) return std::nullopt;
  return lockedBy(logindLockedHint(), swaylockRunning("/proc", ::getuid()));
}

bool swaylockRunning(const std::string& procRoot, unsigned uid) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(procRoot, error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat owner {};
    if (::stat(entry.path().c_str(), &owner) != 0 || owner.st_uid != uid) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    if (!std::getline(comm, command) || command != "swaylock") continue;
    // swaylock forks a helper; one that has ended but was not yet reaped
    // locks nothing.
    std::ifstream statFile(entry.path() / "stat");
    std::stringstream text;
    text << statFile.rdbuf();
    auto stat = parseProcessStat(text.str());
    if (stat && stat->state != 'Z' && stat->state != 'X') return true;
  }
  return false;
}

}  // namespace kilvra::windowcontrol::wlroots
