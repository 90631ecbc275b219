// window-control on KDE Plasma's Wayland session where the user has chosen
// the project's input method as KWin's: KWin starts kilvra-input-method
// from its installed desktop entry, and text goes through it exactly as
// written, whatever the keyboard layout can make. One headless KWin for the
// file, with a native Qt window (text input v2), a GTK window (text input
// v3) and an XWayland xterm, which takes no text from input methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/window-control/kde/host_run.h"
#include "tests/window-control/kde/kde_desktop.h"
#include "tests/window-control/kde/kwin_session.h"

namespace kilvra::testing {
namespace {

using Json = nlohmann::json;

constexpr const char* nativeTitle = KdeTestDesktop::nativeTitle;
constexpr const char* xtermTitle = KdeTestDesktop::xtermTitle;
const std::string posted = "postedToApplication";
const std::string refused = "Could not create a keyboard event.";
// None of these is on a key of the session's layouts (the test layout
// "kilvra" and German), nor made by one of their dead keys.
const std::string beyondTheLayout = "Grüße aus Köln — 你好，世界 👩‍💻👍🏽 ½ ﬁ";

// The state of a reply, or the whole reply when it has none.
std::string statusOf(const Json& reply) {
  if (reply.contains("result") && reply["result"].contains("state")) return reply["result"]["state"];
  return reply.dump();
}

using KdeInputMethodTest = KdeDesktopTest<false, true>;

TEST_F(KdeInputMethodTest, TextBeyondTheLayoutReachesTheQtWindowExactly) {
  HostRun run(*session_);
  const std::string generation = run.select(nativeTitle);
  ASSERT_FALSE(generation.empty());
  desktop_->clearNative(run, generation);
  // Line breaks and tabs are part of the text; a long text goes out in
  // several pieces.
  std::string text = beyondTheLayout + "\nsecond line\twith a tab, é ü 中 😀 from the layout too\n";
  for (int repeat = 0; repeat < 4; ++repeat) text += "Ωμέγα ☕ ";
  EXPECT_EQ(statusOf(run.input(generation, {{"kind", "text"}, {"text", text}})), posted);
  EXPECT_EQ(desktop_->nativeText(text), text);
  // Keys and committed text reach the window in the order sent.
  desktop_->clearNative(run, generation);
  EXPECT_EQ(statusOf(run.input(generation, {{"kind", "text"}, {"text", "ab"}})), posted);
  EXPECT_EQ(statusOf(run.input(generation, {{"kind", "key"}, {"key", "Backspace"}})), posted);
  EXPECT_EQ(statusOf(run.input(generation, {{"kind", "text"}, {"text", "ç"}})), posted);
  EXPECT_EQ(statusOf(run.input(generation, {{"kind", "key"}, {"key", "ArrowLeft"}})), posted);
  EXPECT_EQ(statusOf(run.input(generation, {{"kind", "text"}, {"text", "ü"}})), posted);
  EXPECT_EQ(desktop_->nativeText("aüç"), "aüç");
  run.finish();
}

TEST_F(KdeInputMethodTest, AGtkWindowTakesTheTextAndTheSubmission) {
  const std::string title = "kilvra gtk";
  std::vector<std::string> environment = session_->environment();
  environment.push_back("GDK_BACKEND=wayland");
  ChildProcess entry({"/usr/bin/zenity", "--entry", "--title", title, "--text", "type here"},
                     ChildProcess::Options{environment, {}, {}});
  ASSERT_TRUE(desktop_->waitForWindows({title}));
  HostRun run(*session_);
  const std::string generation = run.select(title);
  ASSERT_FALSE(generation.empty());
  const std::string text = "naïve façade — 東京 🎉 " + beyondTheLayout;
  EXPECT_EQ(statusOf(run.input(generation, {{"kind", "submit"}, {"text", text}})), posted);
  // zenity prints the entry's text when it is submitted.
  EXPECT_EQ(entry.readLine(std::chrono::seconds(10)).value_or("(nothing)"), text);
  run.finish();
}

TEST_F(KdeInputMethodTest, TheXWaylandTerminalGetsKeysAndAnHonestRefusal) {
  HostRun run(*session_);
  // The native window's field was the input method's last; the terminal
  // takes no text from it, so what the layout cannot make is refused.
  const std::string native = run.select(nativeTitle);
  ASSERT_FALSE(native.empty());
  const std::string terminal = run.select(xtermTitle);
  ASSERT_FALSE(terminal.empty());
  EXPECT_EQ(run.input(terminal, {{"kind", "text"}, {"text", "你好"}})["error"], refused);
  EXPECT_EQ(statusOf(run.input(terminal, {{"kind", "text"}, {"text", "plain é\n"}})), posted);
  EXPECT_EQ(desktop_->xtermText("plain é\n"), "plain é\n");
  // Back in the native window, the input method types again.
  const std::string again = run.select(nativeTitle);
  desktop_->clearNative(run, again);
  EXPECT_EQ(statusOf(run.input(again, {{"kind", "text"}, {"text", "你好"}})), posted);
  EXPECT_EQ(desktop_->nativeText("你好"), "你好");
  run.finish();
}

TEST_F(KdeInputMethodTest, TheInputMethodServesOnlyWindowControl) {
  const std::string folder = session_->folder() + "/run/kilvra-input-method";
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Another program of the same user gets no answer.
  ChildProcess probe({"/usr/bin/python3", KdeTestDesktop::script("input_method_peer.py"), "probe", folder + "/socket"},
                     ChildProcess::Options{session_->environment(), {}, {}});
  EXPECT_EQ(probe.readLine(std::chrono::seconds(10)).value_or("(nothing)"), R"({"answer": ""})");
}

// Last: it takes the input method's socket away.
TEST_F(KdeInputMethodTest, ASocketKWinDidNotStartIsNeverGivenText) {
  ChildProcess impostor({"/usr/bin/python3", KdeTestDesktop::script("input_method_peer.py"), "impostor",
                         session_->folder() + "/run/kilvra-input-method/socket"},
                        ChildProcess::Options{session_->environment(), {}, {}});
  ASSERT_EQ(impostor.readLine(std::chrono::seconds(10)).value_or(""), "ready");
  HostRun run(*session_);
  const std::string generation = run.select(nativeTitle);
  ASSERT_FALSE(generation.empty());
  desktop_->clearNative(run, generation);
  EXPECT_EQ(run.input(generation, {{"kind", "text"}, {"text", "你好"}})["error"], refused);
  run.finish();
  // window-control connected, saw who answers, and asked nothing.
  std::string seen;
  while (auto line = impostor.readLine(std::chrono::milliseconds(300))) seen += *line + "\n";
  EXPECT_EQ(seen.find("request"), std::string::npos) << seen;
  EXPECT_NE(seen.find("connected"), std::string::npos) << seen;
}

}  // namespace
}  // namespace kilvra::testing
