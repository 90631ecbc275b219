#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace kilvra::testing {

// A headless KWin (Wayland, with XWayland) of the test's own, in a D-Bus
// session of its own, set up as a user's Plasma session would be for
// window-control: the program's desktop entry grants build/bin's
// window-control fake input and window capture, and the keyboard layouts
// are the test layout "kilvra" (US plus é, ü, 中, 文, 😀, 👋 on the third and
// fourth levels) and German. KWin's binary is run from a copy, because its
// file capability is refused in containers.
class KWinSession {
 public:
  // Starts KWin and waits, bounded, until its scripting answers. `ok()`
  // says whether it did; `problem()` why not. With `lockScreen` KWin's lock
  // screen is on (org.freedesktop.ScreenSaver Lock locks the session; only
  // the user's password ends it, so a test cannot unlock it again).
  // With `inputMethod` the user has chosen the project's input method as
  // KWin's (its desktop entry, as installed, named in kwinrc), so KWin
  // starts build/bin's kilvra-input-method.
  explicit KWinSession(bool lockScreen = false, bool inputMethod = false);
  ~KWinSession();
  KWinSession(const KWinSession&) = delete;
  KWinSession& operator=(const KWinSession&) = delete;

  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }
  const std::string& folder() const { return folder_; }
  // XWayland's display (":N").
  const std::string& display() const { return display_; }

  // The session's variables as a desktop client gets them.
  std::vector<std::string> environment() const;
  // Calls a method on the session bus with dbus-send; its standard output.
  std::string dbusSend(const std::string& arguments, int* status = nullptr) const;
  // KWin's major version (5 or 6), from kwin_wayland --version.
  int kwinMajorVersion() const;
  // Presses and releases Caps Lock as a second client of fake input would
  // (the user at the keyboard); the lock state KWin then reports to that
  // client: "on", "off", "unknown" or "refused".
  std::string pressCapsLock() const;
  // Whether this KWin serves org.kde.KWin.ScreenShot2 (KWin 6 does only
  // while it composites with OpenGL, which needs a render node).
  bool offersScreenshot() const;

 private:
  std::string folder_;
  std::string bus_;
  std::string display_;
  std::string socket_;
  std::unique_ptr<ChildProcess> session_;
  int kwinPid_ = -1;
  std::string problem_;
};

// Whether kwin_wayland is installed.
bool kwinInstalled();

}  // namespace kilvra::testing
