#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "tests/window-control/e2e/window_control_run.h"

namespace kilvra::testing {
namespace {

const char* const permissionsRequest = R"({"id":"p","operation":"permissions"})";

Json report(bool screenCapture, bool accessibility, bool unlocked) {
  return Json{{"id", "p"},
              {"result", {{"screenCapture", screenCapture}, {"accessibility", accessibility}, {"unlocked", unlocked}}}};
}

TEST(Session, TheActiveScreenSaverLocksWindowControl) {
  XvfbDisplay display;
  WindowControlRun run(display.name());
  EXPECT_EQ(run.ask(permissionsRequest), report(true, true, true));

  int status = -1;
  display.run("xset s activate", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(run.ask(permissionsRequest), report(true, true, false));
  EXPECT_EQ(run.ask(R"({"id":"l","operation":"list"})"),
            (Json{{"id", "l"}, {"error", "Window control is paused while this Mac is locked."}}));
  EXPECT_EQ(run.ask(R"({"id":"q","operation":"requestPermissions","screenCapture":true})"),
            (Json{{"id", "q"}, {"result", {{"screenCapture", true}, {"accessibility", true}, {"unlocked", false}}}}));

  display.run("xset s reset", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(run.ask(permissionsRequest), report(true, true, true));
  run.finish();
}

TEST(Session, WithoutXTestThereIsNoAccessibilityConsent) {
  XvfbDisplay::Options options;
  options.serverArguments = {"-extension", "XTEST"};
  XvfbDisplay display(options);
  WindowControlRun run(display.name());
  EXPECT_EQ(run.ask(permissionsRequest), report(true, false, true));
  run.finish();
}

TEST(Session, WithoutADisplayNothingIsGrantedAndTheSessionCountsAsLocked) {
  WindowControlRun run;
  EXPECT_EQ(run.ask(permissionsRequest), report(false, false, false));
  EXPECT_EQ(run.ask(R"({"id":"l","operation":"list"})"),
            (Json{{"id", "l"}, {"error", "Enable Screen Recording for Kilvra in System Settings."}}));
  EXPECT_EQ(run.ask(R"({"id":"r","operation":"release"})"), (Json{{"id", "r"}, {"result", {{"released", true}}}}));
  run.finish();
}

// The Xvfb that this test process started (XvfbDisplay forks it directly).
pid_t serverPid() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state;
    long parent = 0;
    if (stat >> pid >> name >> state >> parent && name == "(Xvfb)" && parent == getpid()) return std::stoi(pid);
  }
  return 0;
}

// The listening sockets of the X server `server`, taken over by this
// process: once the server has ended, no other X server can listen under
// its display number (each starting one skips a number whose socket is
// bound), and after shutdown they refuse every connection. Without them
// another test's server on this machine may take the number the moment
// it is free, and window-control, which opens its display again after
// losing it, would be answered by that one.
class HeldListeners {
 public:
  explicit HeldListeners(pid_t server) {
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, server, 0));
    if (process < 0) return;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(server) + "/fd")) {
      const int theirs = std::stoi(entry.path().filename().string());
      const int fd = static_cast<int>(::syscall(SYS_pidfd_getfd, process, theirs, 0));
      if (fd < 0) continue;
      int listening = 0;
      socklen_t size = sizeof listening;
      if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening) {
        held_.push_back(fd);
      } else {
        ::close(fd);
      }
    }
    ::close(process);
  }
  ~HeldListeners() {
    for (int fd : held_) ::close(fd);
  }
  HeldListeners(const HeldListeners&) = delete;
  HeldListeners& operator=(const HeldListeners&) = delete;

  std::size_t count() const { return held_.size(); }
  // From now on a connection to them is refused.
  void refuse() {
    for (int fd : held_) ::shutdown(fd, SHUT_RDWR);
  }

 private:
  std::vector<int> held_;
};

TEST(Session, ALostXServerFailsRequestsButNotTheProgram) {
  XvfbDisplay display;
  WindowControlRun run(display.name());
  EXPECT_EQ(run.ask(permissionsRequest), report(true, true, true));
  const pid_t server = serverPid();
  ASSERT_GT(server, 1);
  HeldListeners listeners(server);
  ASSERT_GT(listeners.count(), 0u) << "the X server's sockets could not be taken over";
  listeners.refuse();
  ASSERT_EQ(kill(server, SIGTERM), 0);
  // The server answers on its open connections until it has exited: wait for that.
  auto ended = [&] {
    std::ifstream stat("/proc/" + std::to_string(server) + "/stat");
    std::string pid, name, state;
    return !(stat >> pid >> name >> state) || state == "Z";
  };
  ASSERT_TRUE(waitUntil(ended)) << "the X server did not end";
  int status = 0;
  display.run("xdpyinfo >/dev/null 2>&1", &status);
  EXPECT_NE(status, 0) << "something still answers on " << display.name();

  EXPECT_EQ(run.ask(R"({"id":"l","operation":"list"})"),
            (Json{{"id", "l"}, {"error", "Enable Screen Recording for Kilvra in System Settings."}}));
  EXPECT_EQ(run.ask(permissionsRequest), report(false, false, false));
  EXPECT_EQ(run.ask(R"({"id":"s","operation":"select","windowId":1,"pid":1,"launched":0})")["error"],
            "The selected window changed. Refresh the window list.");
  EXPECT_EQ(run.ask(R"({"id":"r","operation":"release"})"), (Json{{"id", "r"}, {"result", {{"released", true}}}}));
  run.finish();
}

}  // namespace
}  // namespace kilvra::testing
