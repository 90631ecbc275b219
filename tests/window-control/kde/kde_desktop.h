#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/window-control/kde/host_run.h"
#include "tests/window-control/kde/kwin_session.h"

namespace kilvra::testing {

// A headless KWin of a test file's own with the two windows the KDE tests
// drive: a native Qt window (Wayland, text input) that reports its text and
// scroll position, and an XWayland xterm (red) whose input is written to a
// file.
class KdeTestDesktop {
 public:
  using Json = nlohmann::json;
  static constexpr char nativeTitle[] = "kilvra native";
  static constexpr char xtermTitle[] = "kilvra xterm";

  KdeTestDesktop(bool lockScreen, bool inputMethod) : session_(lockScreen, inputMethod) {
    if (!session_.ok()) return;
    // Qt draws a title bar of its own inside the window where the
    // compositor offers no decoration (KWin 6 without a decoration plugin,
    // as headless here); without it the window's frame is its text area on
    // every KWin, so a point in the frame is a point in the text.
    std::vector<std::string> nativeEnvironment = session_.environment();
    nativeEnvironment.push_back("QT_WAYLAND_DISABLE_WINDOWDECORATION=1");
    native_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", script("text_window.py"), nativeTitle},
        ChildProcess::Options{nativeEnvironment, {}, {}});
    xtermOutput_ = session_.folder() + "/xterm.out";
    xterm_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/xterm", "-T", xtermTitle, "-bg", "#d02020", "-e", "sh", "-c",
                                 "stty -echo; cat > " + xtermOutput_},
        ChildProcess::Options{session_.environment(), {}, {}});
  }

  static std::string script(const std::string& name) {
    return std::string(KILVRA_SOURCE_DIR) + "/tests/window-control/kde/" + name;
  }

  KWinSession& session() { return session_; }
  ChildProcess& native() { return *native_; }
  ChildProcess& xterm() { return *xterm_; }

  // Whether windows with all these titles are listed, within a deadline.
  bool waitForWindows(const std::vector<std::string>& titles) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      HostRun run(session_);
      Json listed = run.ask({{"operation", "list"}});
      run.finish();
      lastListed_ = listed.dump();
      std::size_t found = 0;
      for (const auto& window : listed["result"]["windows"]) {
        if (std::find(titles.begin(), titles.end(), window.value("title", "")) != titles.end()) ++found;
      }
      if (found == titles.size()) return true;
    }
    return false;
  }

  // What the last list answered, whether each test window's program still
  // runs and what it wrote to its error output, and KWin's log: why the
  // windows were not listed.
  std::string whyNotListed() {
    auto program = [](const char* name, ChildProcess& child) {
      const auto status = child.wait(std::chrono::milliseconds(0));
      return std::string(name) + (status ? " ended with " + std::to_string(*status) : std::string(" runs")) +
             ", error output: " + child.errorOutput() + "\n";
    };
    std::ifstream log(session_.folder() + "/kwin.log");
    std::stringstream kwinLog;
    kwinLog << log.rdbuf();
    // Bounded: an XWayland that never finished starting never answers.
    const std::string x = runCommand("env DISPLAY=" + session_.display() +
                                     " timeout 10 sh -c 'xprop -root _NET_CLIENT_LIST; xwininfo -root -tree' 2>&1");
    return "last list: " + lastListed_ + "\n" + program("native window", *native_) + program("xterm", *xterm_) +
           "X's windows:\n" + x + "KWin's log:\n" + kwinLog.str();
  }

  // The native window's next report that satisfies `wanted`, within a deadline.
  std::optional<Json> nativeReport(const std::function<bool(const Json&)>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      auto line = native_->readLine(std::chrono::milliseconds(200));
      if (!line) continue;
      Json report = Json::parse(*line, nullptr, false);
      if (!report.is_discarded() && wanted(report)) return report;
    }
    return std::nullopt;
  }

  // The native window's text once it is `expected`; otherwise the last text
  // it reported within the deadline (nothing when it reported none).
  std::optional<std::string> nativeText(const std::string& expected) {
    std::optional<std::string> last;
    nativeReport([&](const Json& report) {
      if (!report.contains("text")) return false;
      last = report["text"].get<std::string>();
      return *last == expected;
    });
    return last;
  }

  // Empties the native window's text (select all, delete); the letter typed
  // first makes sure the text changes, so the empty text is reported.
  void clearNative(HostRun& run, const std::string& generation) {
    run.input(generation, {{"kind", "text"}, {"text", "q"}});
    run.input(generation, {{"kind", "key"}, {"key", "a"}, {"modifiers", {"control"}}});
    run.input(generation, {{"kind", "key"}, {"key", "Backspace"}});
    nativeText("");
  }

  // What the xterm has written once it is `expected`, or what it holds at
  // the deadline.
  std::string xtermText(const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string written;
    while (true) {
      std::ifstream in(xtermOutput_);
      std::stringstream text;
      text << in.rdbuf();
      written = text.str();
      if (written == expected || std::chrono::steady_clock::now() >= deadline) return written;
      // The native window's reports are taken meanwhile, so it never blocks on them.
      native_->readLine(std::chrono::milliseconds(50));
    }
  }

 private:
  KWinSession session_;
  std::unique_ptr<ChildProcess> native_;
  std::unique_ptr<ChildProcess> xterm_;
  std::string xtermOutput_;
  std::string lastListed_;
};

// A test suite sharing one KdeTestDesktop, started before its first test.
template <bool lockScreen, bool inputMethod>
class KdeDesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (kwinInstalled()) desktop_ = new KdeTestDesktop(lockScreen, inputMethod);
  }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }

  void SetUp() override {
    if (!desktop_) GTEST_SKIP() << "kwin_wayland is not installed";
    ASSERT_TRUE(desktop_->session().ok()) << desktop_->session().problem();
    // Both windows are mapped before a test looks for them.
    ASSERT_TRUE(desktop_->waitForWindows({KdeTestDesktop::nativeTitle, KdeTestDesktop::xtermTitle}))
        << "the test windows did not appear; " << desktop_->whyNotListed();
    session_ = &desktop_->session();
  }

  static inline KdeTestDesktop* desktop_ = nullptr;
  KWinSession* session_ = nullptr;
};

}  // namespace kilvra::testing
