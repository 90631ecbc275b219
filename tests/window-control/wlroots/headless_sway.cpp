/*
 * Starts a headless sway in a temporary directory and lets tests drive it through swaymsg, shell
 * commands and files. The constructor waits for sway's socket, an answer on it, XWayland's display
 * and a keyboard; if sway or the keyboard is not there in time it leaves socket_ empty, which is
 * what running() looks at. Queries and commands go through message(), which gives a null value on
 * failure, so callers test the reply's type first. Since sway applies changes after a command has
 * returned, the wait functions poll until a deadline.
 */
#include "tests/window-control/wlroots/headless_sway.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace kilvra::testing {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Makes one shell word of any text: a single quote closes the word, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'. Empty text gives '', which is still an argument.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

HeadlessSway::HeadlessSway() {
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/kilvra-sway-XXXXXX";
  if (!::mkdtemp(pattern)) return;
  directory_ = pattern;
  home_ = directory_ + "/home";
  sway_ = std::make_unique<ChildProcess>(std::vector<std::string>{std::string(KILVRA_SOURCE_DIR) +
                                                                      "/scripts/headless-sway.sh",
                                                                  directory_, std::to_string(user)},
                                         ChildProcess::Options{});
  const auto deadline = Clock::now() + 15s;
  while (Clock::now() < deadline) {
    std::error_code error;
    // The run directory may not exist yet. With the error code the loop then has no entries, where
    // the other overload would throw.
    for (const auto& entry : std::filesystem::directory_iterator(directory_ + "/run", error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("sway-ipc.", 0) == 0) socket_ = entry.path().string();
    }
    if (!socket_.empty() && std::filesystem::exists(directory_ + "/run/wayland-1")) {
      // A socket file can be there before sway answers on it. Until it does, message() gives null,
      // contains() is false and the outer loop tries again.
      if (message("get_version").contains("major")) {
        // The headless backend starts with one output; should it have none,
        // sway makes one on request.
        Json outputs = message("get_outputs");
        if (outputs.is_array() && outputs.empty()) command("create_output");
        // XWayland's display, which sway gives its clients.
        const std::string displayFile = home_ + "/.display";
        // The test is no client of sway's, so it learns the display from one: the shell that sway
        // starts expands DISPLAY and writes it to a file. No newline is written, so the shortest
        // value, such as ":0", has the 2 bytes waited for below.
        exec("printf %s \"$DISPLAY\" > " + displayFile);
        display_ = waitForFile(displayFile, 2);
        // A user's seat always has a keyboard: the session gets one that
        // stays, so the window-control of one case or another never brings
        // the seat's only keyboard or takes it away.
        keyboard_ = std::make_unique<ChildProcess>(
            asUser({(std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                     "window_control_sway_standing_keyboard")
                        .string()}),
            ChildProcess::Options{environment(), {}, {}});
        // A deadline of its own, since starting sway may have used up most of the first one.
        const auto keyboardBy = Clock::now() + 15s;
        while (!hasKeyboard() && Clock::now() < keyboardBy) std::this_thread::sleep_for(20ms);
        if (!hasKeyboard()) socket_.clear();
        return;
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  // The socket may have been found without ever answering, so it is cleared to make running()
  // false.
  socket_.clear();
}

HeadlessSway::~HeadlessSway() {
  // The keyboard is a client of sway and goes first, then sway, and last the directory that holds
  // their sockets and files.
  keyboard_.reset();
  sway_.reset();
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

bool HeadlessSway::hasKeyboard() const {
  const Json inputs = message("get_inputs");
  if (!inputs.is_array()) return false;
  for (const Json& input : inputs) {
    if (input.is_object() && input.value("type", "") == "keyboard") return true;
  }
  return false;
}

// Copies socket_ and display_ as they stand, so the constructor calls it for the keyboard only
// once both are filled in.
std::vector<std::string> HeadlessSway::environment() const {
  return {"XDG_RUNTIME_DIR=" + directory_ + "/run", "WAYLAND_DISPLAY=wayland-1", "SWAYSOCK=" + socket_,
          "DISPLAY=" + display_, "HOME=" + home_, "LC_ALL=C.UTF-8"};
}

// The command is quoted for the outer shell and then read by the inner one, so its own variables
// expand there, as the session's user. The exit status printed last is that of timeout: the
// command's own, or 124 when the time ran out.
std::string HeadlessSway::runOnX(const std::string& command, int seconds) const {
  return runCommand("timeout " + std::to_string(seconds) + " /usr/bin/setpriv --reuid=" + std::to_string(user) +
                    " --regid=" + std::to_string(user) + " --clear-groups env DISPLAY=" + quoted(display_) +
                    " sh -c " + quoted(command) + " 2>&1; echo \"(exit $?)\"");
}

std::string HeadlessSway::xWindows() const {
  // Each window at the root with its map state and WM_STATE, which sway's
  // window manager sets once it has taken the window's map request.
  return runOnX("xwininfo -root -children; for w in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do "
                "echo \"$w: $(xwininfo -id $w | grep 'Map State')\"; xprop -id $w WM_NAME WM_STATE; done",
                10);
}

std::vector<std::string> HeadlessSway::asUser(const std::vector<std::string>& argv) const {
  std::vector<std::string> full{"/usr/bin/setpriv", "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                                "--clear-groups"};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

// Error output is dropped so that only JSON reaches the parser, and a reply that does not parse
// becomes null instead of an exception.
Json HeadlessSway::message(const std::string& type, const std::string& payload) const {
  if (socket_.empty()) return Json();
  const std::string line = "swaymsg -r -s " + quoted(socket_) + " -t " + type + (payload.empty() ? "" : " " + quoted(payload)) +
                           " 2>/dev/null";
  Json parsed = Json::parse(runCommand(line), nullptr, false);
  return parsed.is_discarded() ? Json() : parsed;
}

bool HeadlessSway::command(const std::string& text) const {
  Json reply = message("command", text);
  if (!reply.is_array() || reply.empty()) return false;
  // sway answers with one outcome for each command in the text, as in "floating enable, resize set
  // ...", and a single failure makes the whole call false.
  for (const Json& outcome : reply) {
    if (!outcome.value("success", false)) return false;
  }
  return true;
}

std::optional<Json> findView(const Json& node, const std::string& title) {
  // Only views have a "shell" key, so a workspace or container of the same name is passed over.
  // The name can be null, hence the type check before it is read as a string.
  if (node.is_object() && node.contains("shell") && node.value("name", Json()).is_string() &&
      node["name"].get<std::string>() == title) {
    return node;
  }
  if (!node.is_object()) return std::nullopt;
  for (const char* key : {"nodes", "floating_nodes"}) {
    if (!node.contains(key) || !node[key].is_array()) continue;
    for (const Json& child : node[key]) {
      if (auto found = findView(child, title)) return found;
    }
  }
  return std::nullopt;
}

std::optional<Json> HeadlessSway::waitForView(const std::string& title, std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  Json previous;
  while (Clock::now() < deadline) {
    if (auto view = findView(message("get_tree"), title)) {
      // previous starts as null, so the first sighting cannot pass: the same rect has to be seen
      // in two polls, about 50 ms apart, with a width above zero.
      if (view->value("visible", false) && previous == (*view)["rect"] && (*view)["rect"].value("width", 0) > 0) {
        return view;
      }
      previous = (*view)["rect"];
    }
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

std::optional<Json> HeadlessSway::waitForXView(const std::string& title, std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    // Each round waits 2 s or whatever is left: with 0.5 s to go, only that long. Once the time is
    // up the wait returns at once and the check below ends the loop.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (auto view = waitForView(title, std::min<std::chrono::milliseconds>(left, 2s))) return view;
    if (Clock::now() >= deadline) return std::nullopt;
    std::printf("[ sway ] %s not shown yet: its X window is unmapped and mapped again\n", title.c_str());
    // The anchors keep the search from hitting a longer title, such as a window's " cover". --sync
    // waits until the window is really unmapped before it is mapped again.
    runOnX("xdotool search --name " + quoted("^" + title + "$") + " windowunmap --sync %@ windowmap %@", 5);
  }
}

bool HeadlessSway::waitUntil(const std::string& title, const std::function<bool(const Json&)>& test,
                             std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    // A view that is not in the tree counts as not yet there, so test is called only with a real
    // one.
    if (auto view = findView(message("get_tree"), title); view && test(*view)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

std::string HeadlessSway::userFile(const std::string& name) const { return home_ + "/" + name; }

std::string HeadlessSway::waitForFile(const std::string& path, std::size_t bytes,
                                      std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  std::string text;
  while (Clock::now() < deadline) {
    // The file is read from its start in each round, and one that does not exist yet reads as
    // empty. At the deadline the text so far is returned, so a failed comparison shows what did
    // arrive.
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    text = contents.str();
    if (text.size() >= bytes) return text;
    std::this_thread::sleep_for(20ms);
  }
  return text;
}

}  // namespace kilvra::testing
