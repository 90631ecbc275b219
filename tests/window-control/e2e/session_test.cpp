#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <unistd.h>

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

std::string socketOf(const XvfbDisplay& display) { return "/tmp/.X11-unix/X" + display.name().substr(1); }

TEST(Session, ALostXServerFailsRequestsButNotTheProgram) {
  XvfbDisplay display;
  WindowControlRun run(display.name());
  EXPECT_EQ(run.ask(permissionsRequest), report(true, true, true));
  const pid_t server = serverPid();
  ASSERT_GT(server, 1);
  ASSERT_EQ(kill(server, SIGTERM), 0);
  // The server removes its socket file early as it ends, but answers on its
  // abstract socket and open connections until it has exited: wait for that.
  auto ended = [&] {
    std::ifstream stat("/proc/" + std::to_string(server) + "/stat");
    std::string pid, name, state;
    return !(stat >> pid >> name >> state) || state == "Z";
  };
  ASSERT_TRUE(waitUntil(ended)) << "the X server did not end";
  EXPECT_NE(access(socketOf(display).c_str(), F_OK), 0);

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
