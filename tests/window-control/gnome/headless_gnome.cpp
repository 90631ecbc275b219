/*
 * Runs a bash script as a child process and turns its output into the environment that clients of
 * the session receive. The constructor reads the script's lines until READY or FAILED; start() and
 * run() then pass the collected variables on to further programs. The questions and orders to the
 * shell are gdbus calls made through run(), and answers are read from the printed text of the
 * reply. The destructor ends the script by closing its input.
 */
#include "tests/window-control/gnome/headless_gnome.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kilvra::testing {

namespace {

// Makes one shell word of any text. A single quote inside closes the quoted part, adds an escaped
// quote and opens a new part: it's becomes 'it'\''s'.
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

// Where the shell finds the extension: the build tree's share/ folder, or,
// when the tests run installed programs (KILVRA_TEST_PROGRAM_DIR, such as
// /usr/libexec/kilvra), the share/ folder of that installation, whose
// extension answers only the installed window-control.
std::string extensionsDataFolder() {
  if (const char* installed = std::getenv("KILVRA_TEST_PROGRAM_DIR"); installed && *installed) {
    // Two levels up, so /usr/libexec/kilvra gives /usr/share.
    return std::filesystem::path(installed).parent_path().parent_path() / "share";
  }
  return KILVRA_BINARY_DIR "/share";
}

}  // namespace

HeadlessGnome::HeadlessGnome() {
  session_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      "/bin/bash", KILVRA_SOURCE_DIR "/tests/window-control/gnome/headless-gnome.sh", extensionsDataFolder()});
  // Leaves ready_ false both on FAILED and when readLine gives no line, so the caller has to check
  // ready() before using the session.
  while (auto line = session_->readLine(90s)) {
    if (*line == "READY") {
      ready_ = true;
      break;
    }
    if (*line == "FAILED") break;
    if (line->find('=') != std::string::npos) environment_.push_back(*line);
  }
  environment_.push_back("XDG_CURRENT_DESKTOP=GNOME");
  environment_.push_back("XDG_SESSION_TYPE=wayland");
}

HeadlessGnome::~HeadlessGnome() {
  session_->closeInput();
  // Gives the script 30 seconds to end by itself before it is killed.
  if (!session_->wait(30s)) session_->signal(9);
}

std::string HeadlessGnome::variable(const std::string& name) const {
  for (const auto& entry : environment_) {
    // The name has to start the entry and be followed by "=", so DISPLAY does not match
    // WAYLAND_DISPLAY=wayland-0.
    if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
  }
  return "";
}

std::unique_ptr<ChildProcess> HeadlessGnome::start(const std::vector<std::string>& argv) const {
  ChildProcess::Options options;
  options.environment = environment_;
  // env finds the program on the PATH.
  std::vector<std::string> command{"/usr/bin/env"};
  command.insert(command.end(), argv.begin(), argv.end());
  return std::make_unique<ChildProcess>(command, options);
}

std::string HeadlessGnome::run(const std::string& command, int* exitStatus) const {
  std::string line = "env";
  for (const auto& entry : environment_) line += " " + quoted(entry);
  // The command is quoted as a single word: the outer shell leaves it alone and the inner sh,
  // which already has the session's variables, expands it.
  return runCommand(line + " sh -c " + quoted(command), exitStatus);
}

bool HeadlessGnome::clickButton(const std::string& label) const {
  const std::string reply = run(
      "gdbus call --session --dest org.kilvra.TestShell --object-path /org/kilvra/TestShell "
      "--method org.kilvra.TestShell.ClickButton " + quoted(label));
  return reply.find("true") != std::string::npos;
}

bool HeadlessGnome::windowReachable(const std::string& title) const {
  return run("gdbus call --session --dest org.kilvra.TestShell --object-path /org/kilvra/TestShell "
             "--method org.kilvra.TestShell.WindowReachable " + quoted(title)).find("true") != std::string::npos;
}

bool HeadlessGnome::noWindows() const {
  // Compares the whole reply, so the empty output of a failed call does not pass for zero windows.
  return run("gdbus call --session --dest org.kilvra.TestShell --object-path /org/kilvra/TestShell "
             "--method org.kilvra.TestShell.WindowCount") == "(uint32 0,)\n";
}

void HeadlessGnome::lock() const {
  run("gdbus call --session --dest org.kilvra.TestShell --object-path /org/kilvra/TestShell "
      "--method org.kilvra.TestShell.Lock");
}

void HeadlessGnome::showOverview(bool shown) const {
  run("gdbus call --session --dest org.kilvra.TestShell --object-path /org/kilvra/TestShell "
      "--method org.kilvra.TestShell.ShowOverview " + std::string(shown ? "true" : "false"));
}

bool HeadlessGnome::overviewShown() const {
  return run("gdbus call --session --dest org.kilvra.TestShell --object-path /org/kilvra/TestShell "
             "--method org.kilvra.TestShell.OverviewShown").find("true") != std::string::npos;
}

bool HeadlessGnome::overviewHidden() const {
  return run("gdbus call --session --dest org.kilvra.TestShell --object-path /org/kilvra/TestShell "
             "--method org.kilvra.TestShell.OverviewHidden").find("true") != std::string::npos;
}

std::string HeadlessGnome::log() const {
  // Without a SHELL_LOG entry the path is empty, the file does not open and the result is an empty
  // string.
  std::ifstream file(variable("SHELL_LOG"));
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace kilvra::testing
