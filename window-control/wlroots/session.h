#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "window-control/services/session.h"
#include "window-control/wlroots/desktop.h"

namespace kilvra::windowcontrol::wlroots {

// The session on sway. Window contents can be read when sway answers on its
// IPC socket and offers screen copies; input can be delivered when it gave
// this program its virtual keyboard and pointer. Nothing prompts: sway asks
// no one. The screen counts as locked while a swaylock of this user runs,
// or while logind says the user's session is locked.
class WlrootsSession final : public Session {
 public:
  explicit WlrootsSession(SwayDesktop& desktop) : desktop_(desktop) {}

  SystemVersion systemVersion() override;
  std::int32_t ownProcessId() override;
  bool screenCaptureGranted() override;
  void requestScreenCapture() override {}
  bool accessibilityGranted() override;
  void requestAccessibility() override {}
  std::optional<bool> locked() override;
  // One exchange with sway for both: the lock check's version shows that
  // sway answers.
  ScreenAccess screenAccess() override;

 private:
  SwayDesktop& desktop_;
};

// The Wayland socket a process's environment names (XDG_RUNTIME_DIR and
// WAYLAND_DISPLAY, as libwayland joins them); nothing when it names none.
std::optional<std::string> waylandSocketOf(const std::string& environment);

// What reading a process's environment (/proc/PID/environ) gave: its text
// (empty while exec sets the process up and once an ending one has given
// back its memory), `gone` when the process has ended, `refused` (as while
// exec makes the process) or `failed` otherwise.
struct EnvironmentRead {
  enum class Outcome { text, gone, refused, failed };
  Outcome outcome = Outcome::failed;
  std::string text;
};
using EnvironmentReader = std::function<EnvironmentRead(const std::filesystem::path&)>;
EnvironmentRead readEnvironmentFile(const std::filesystem::path& path);

// Whether a live process of `uid` whose command name is "swaylock" runs in
// the session whose Wayland socket is `socket` (read from `procRoot`,
// /proc). A swaylock whose environment names another socket locks another
// session; one that is starting or ending (its environment empty, gone, or
// refused for up to `settle`) locks nothing; one whose environment cannot
// be read otherwise counts as this session's.
bool swaylockRunning(const std::string& procRoot, unsigned uid, const std::optional<std::string>& socket,
                     const EnvironmentReader& readEnvironment = readEnvironmentFile,
                     std::chrono::milliseconds settle = std::chrono::milliseconds(250));

}  // namespace kilvra::windowcontrol::wlroots
