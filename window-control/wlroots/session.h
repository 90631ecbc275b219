#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <mutex>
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

// The walk behind swaylockRunning, which several threads may share: each
// thread that calls run() takes the next few process folders no thread has
// looked at yet, until one holds this session's swaylock or none are left.
// `readEnvironment` must be safe to call from each of them.
class SwaylockSearch {
 public:
  SwaylockSearch(const std::string& procRoot, unsigned uid, std::optional<std::string> socket,
                 EnvironmentReader readEnvironment = readEnvironmentFile,
                 std::chrono::milliseconds settle = std::chrono::milliseconds(250));
  ~SwaylockSearch();
  SwaylockSearch(const SwaylockSearch&) = delete;
  SwaylockSearch& operator=(const SwaylockSearch&) = delete;

  // Looks at processes until none are left or one is found (by any
  // thread); whether one was found.
  bool run();
  // Looks at the next few processes; false once none are left or one was found.
  bool step();
  // Looks at what is left, then waits for the processes other threads are
  // looking at, unless one was found: whether one was. What failed in
  // another thread fails here too.
  bool finish();
  // Whether a thread found one.
  bool found() const { return found_.load(); }

 private:
  // Whether the process folder `name` holds this session's swaylock.
  bool locks(const char* name) const;

  std::string procRoot_;
  unsigned uid_;
  std::optional<std::string> socket_;
  EnvironmentReader readEnvironment_;
  std::chrono::milliseconds settle_;
  std::mutex listing_;  // guards folder_'s reading, looking_ and failure_
  std::condition_variable looked_;
  DIR* folder_ = nullptr;
  std::atomic<bool> found_{false};
  int looking_ = 0;  // how many threads are looking at processes they took
  std::exception_ptr failure_;
};

}  // namespace kilvra::windowcontrol::wlroots
