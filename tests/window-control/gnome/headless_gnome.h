#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace kilvra::testing {

// A private headless GNOME Shell on Wayland (headless-gnome.sh) with the
// build tree's window-control extension and the tests' helper extension,
// started once the shell has finished starting and the Overview is hidden.
// Its clients get the session's variables; it ends with the object.
class HeadlessGnome {
 public:
  HeadlessGnome();
  ~HeadlessGnome();

  bool ready() const { return ready_; }
  // "NAME=value" for WAYLAND_DISPLAY, DISPLAY and XAUTHORITY (XWayland), XDG_RUNTIME_DIR,
  // DBUS_SESSION_BUS_ADDRESS, HOME, XDG_CURRENT_DESKTOP and XDG_SESSION_TYPE.
  const std::vector<std::string>& environment() const { return environment_; }
  std::string variable(const std::string& name) const;

  // A client of the session, started as the host starts programs; argv[0]
  // is looked up on the PATH.
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv) const;
  // Runs a shell command in the session; its standard output.
  std::string run(const std::string& command, int* exitStatus = nullptr) const;

  // Presses the button labelled `label` of a shell dialog with a click
  // through the shell's own input (the test helper extension); false when
  // no such button shows, or a click at its centre would not reach it yet.
  bool clickButton(const std::string& label) const;
  // Whether the window titled `title` is what a pointer at the centre of
  // its frame reaches (drawn there, on top): a window just mapped is listed
  // a while before it is.
  bool windowReachable(const std::string& title) const;
  // Whether the shell manages no client window any more, shown or not.
  // XWayland hands the ids of a client that has gone to the next one, so a
  // window opened while the shell still holds one that closed may share
  // its id: cases wait for this between them.
  bool noWindows() const;
  // Locks the screen as the shell does.
  void lock() const;
  // Opens or closes the Overview; whether it is open and done opening;
  // whether it is closed and done closing (neither while it moves).
  void showOverview(bool shown) const;
  bool overviewShown() const;
  bool overviewHidden() const;
  // The shell's messages so far.
  std::string log() const;

 private:
  std::unique_ptr<ChildProcess> session_;
  std::vector<std::string> environment_;
  bool ready_ = false;
};

}  // namespace kilvra::testing
