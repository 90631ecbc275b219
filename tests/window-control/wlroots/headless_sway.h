#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace kilvra::testing {

// A headless sway of the test's own (scripts/headless-sway.sh), run as a
// spare uid because sway refuses root, with its own runtime directory. The
// test reaches it as root; the programs under test and the target windows
// run as that uid, as a user's would. Ending the object ends sway.
class HeadlessSway {
 public:
  static constexpr int user = 65534;

  HeadlessSway();
  ~HeadlessSway();
  HeadlessSway(const HeadlessSway&) = delete;
  HeadlessSway& operator=(const HeadlessSway&) = delete;

  bool running() const { return !socket_.empty(); }
  // Whether the seat has a keyboard (the session's own stands from the start).
  bool hasKeyboard() const;
  const std::string& directory() const { return directory_; }
  const std::string& home() const { return home_; }
  // The session's variables: how any of its clients finds it (DISPLAY is
  // XWayland's).
  std::vector<std::string> environment() const;
  // argv run as the session's user.
  std::vector<std::string> asUser(const std::vector<std::string>& argv) const;

  // A swaymsg reply (get_tree, get_outputs, ...) or a command's result.
  nlohmann::json message(const std::string& type, const std::string& payload = {}) const;
  bool command(const std::string& text) const;
  // Starts a client through sway's exec, so it gets the session's WAYLAND_DISPLAY and DISPLAY.
  bool exec(const std::string& commandLine) const { return command("exec " + commandLine); }

  // The view container whose title is `title`, once sway shows it with a
  // settled size (the same rect twice in a row); nothing at the deadline.
  std::optional<nlohmann::json> waitForView(const std::string& title, std::chrono::milliseconds timeout = 10s) const;
  // waitForView for an X client's window. sway 1.10 now and then never
  // shows an XWayland window: X has it mapped, sway's window manager has
  // taken it and sway has paired it with XWayland's surface for it, but
  // sway never maps it, and drawing it again does not change that. Until it
  // shows, the window is unmapped and mapped again every 2 s (xdotool), as a
  // user would hide it and show it again.
  std::optional<nlohmann::json> waitForXView(const std::string& title, std::chrono::milliseconds timeout = 10s) const;
  // Polls get_tree until `test` holds for the view titled `title`.
  bool waitUntil(const std::string& title, const std::function<bool(const nlohmann::json&)>& test,
                 std::chrono::milliseconds timeout = 10s) const;

  // A file the session's user may write, in its home.
  std::string userFile(const std::string& name) const;
  // The file's text once it holds at least `bytes` bytes (or at the deadline).
  std::string waitForFile(const std::string& path, std::size_t bytes, std::chrono::milliseconds timeout = 10s) const;
  // What sway (and the XWayland it starts) wrote to standard error so far.
  std::string log() const { return sway_ ? sway_->errorOutput() : ""; }
  // XWayland's windows at the root as its clients see them, with their map
  // state and WM_STATE, or how asking failed (an XWayland that does not
  // answer within 10 s: "exit 124").
  std::string xWindows() const;

 private:
  // Runs a shell command as the session's user with XWayland's display,
  // ended after `seconds`; its output (standard error too) and, last,
  // "(exit N)".
  std::string runOnX(const std::string& command, int seconds) const;

  std::string directory_;
  std::string home_;
  std::string socket_;
  std::string display_;  // XWayland's, as sway's clients get it
  std::unique_ptr<ChildProcess> sway_;
  std::unique_ptr<ChildProcess> keyboard_;  // the seat's own keyboard
};

// The view of a get_tree reply titled `title`; nothing when there is none.
std::optional<nlohmann::json> findView(const nlohmann::json& tree, const std::string& title);

}  // namespace kilvra::testing
