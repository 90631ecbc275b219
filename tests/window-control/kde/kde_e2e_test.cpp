// window-control on KDE Plasma's Wayland session, against a real headless
// KWin with a native Qt window and an XWayland xterm, driven as the host
// drives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/window-control/e2e/capture_support.h"
#include "tests/window-control/kde/host_run.h"
#include "tests/window-control/kde/kde_desktop.h"
#include "tests/window-control/kde/kwin_session.h"
#include "common/base64.h"

namespace kilvra::testing {
namespace {

using Json = nlohmann::json;

constexpr const char* nativeTitle = KdeTestDesktop::nativeTitle;
constexpr const char* xtermTitle = KdeTestDesktop::xtermTitle;

const std::string posted = "postedToApplication";

// The lock screen is on, for the last test.
class KdeWaylandTest : public KdeDesktopTest<true, false> {
 protected:
  void SetUp() override {
    KdeDesktopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    native_ = &desktop_->native();
    xterm_ = &desktop_->xterm();
  }

  std::optional<Json> nativeReport(const std::function<bool(const Json&)>& wanted) {
    return desktop_->nativeReport(wanted);
  }
  std::optional<std::string> nativeText(const std::string& expected) { return desktop_->nativeText(expected); }
  void clearNative(HostRun& run, const std::string& generation) { desktop_->clearNative(run, generation); }

  ChildProcess* native_ = nullptr;
  ChildProcess* xterm_ = nullptr;
};

TEST_F(KdeWaylandTest, PermissionsReportWhatKWinGrantsToThisExecutable) {
  HostRun granted(*session_);
  EXPECT_EQ(granted.ask({{"operation", "permissions"}})["result"],
            (Json{{"screenCapture", true}, {"accessibility", true}, {"unlocked", true}}));
  granted.finish();
  // The same program under a path no desktop entry names gets neither.
  const std::string copy = session_->folder() + "/elsewhere/window-control";
  std::filesystem::create_directories(session_->folder() + "/elsewhere");
  runCommand("install -m755 '" + programPath("window-control") + "' '" + copy + "'");
  HostRun ungranted(*session_, copy);
  EXPECT_EQ(ungranted.ask({{"operation", "permissions"}})["result"],
            (Json{{"screenCapture", false}, {"accessibility", false}, {"unlocked", true}}));
  EXPECT_EQ(ungranted.ask({{"operation", "list"}})["error"], "Enable Screen Recording for Kilvra in System Settings.");
  ungranted.finish();
}

TEST_F(KdeWaylandTest, ListsNativeAndXWaylandWindowsWithTheirOwnPids) {
  HostRun run(*session_);
  Json listed = run.ask({{"operation", "list"}});
  std::map<std::string, Json> byTitle;
  for (const auto& window : listed["result"]["windows"]) byTitle[window.value("title", "")] = window;
  ASSERT_TRUE(byTitle.count(nativeTitle)) << listed.dump();
  ASSERT_TRUE(byTitle.count(xtermTitle)) << listed.dump();
  EXPECT_EQ(byTitle[nativeTitle]["pid"], native_->pid());
  EXPECT_EQ(byTitle[xtermTitle]["pid"], xterm_->pid());
  EXPECT_EQ(byTitle[nativeTitle]["width"], 400.0);
  EXPECT_EQ(byTitle[nativeTitle]["height"], 300.0);
  // KWin 5 gives window classes in lower case; KWin 6 as the client set them.
  EXPECT_EQ(byTitle[xtermTitle]["application"], session_->kwinMajorVersion() >= 6 ? "XTerm" : "xterm");
  EXPECT_NE(byTitle[nativeTitle]["windowId"], byTitle[xtermTitle]["windowId"]);
  // The proof: a launch time that is not the process's own is refused.
  const Json& native = byTitle[nativeTitle];
  EXPECT_EQ(run.ask({{"operation", "select"}, {"windowId", native["windowId"]}, {"pid", native["pid"]},
                     {"launched", native["launched"].get<double>() + 1}})["error"],
            "The selected window changed. Refresh the window list.");
  Json selected = run.ask({{"operation", "select"}, {"windowId", native["windowId"]}, {"pid", native["pid"]},
                           {"launched", native["launched"]}});
  EXPECT_TRUE(selected["result"].contains("generation")) << selected.dump();
  // The same window keeps its number from one list to the next.
  Json again = run.ask({{"operation", "list"}});
  bool same = false;
  for (const auto& window : again["result"]["windows"]) same = same || window["windowId"] == native["windowId"];
  EXPECT_TRUE(same);
  run.finish();
}

// One window-control keeps its KWin script loaded from the first question
// to its end, and every list is KWin's list of that moment: a window that
// opens is listed, one that closes is not, across many requests.
TEST_F(KdeWaylandTest, TheListFollowsWindowsOpeningAndClosingAcrossManyRequests) {
  HostRun run(*session_);
  auto titlesOf = [](const Json& listed) {
    std::map<std::string, Json> byTitle;
    for (const auto& window : listed["result"]["windows"]) byTitle[window.value("title", "")] = window;
    return byTitle;
  };
  auto first = titlesOf(run.ask({{"operation", "list"}}));
  ASSERT_TRUE(first.count(nativeTitle) && first.count(xtermTitle));
  const std::string plugin = "kilvra-window-control-" + std::to_string(run.pid()) + "-1";
  const std::string loaded = "--dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.isScriptLoaded string:" + plugin;
  EXPECT_NE(session_->dbusSend(loaded).find("boolean true"), std::string::npos);
  for (int request = 0; request < 50; ++request) {
    auto listed = titlesOf(run.ask({{"operation", "list"}}));
    ASSERT_EQ(listed.size(), first.size()) << request;
    EXPECT_EQ(listed[nativeTitle]["windowId"], first[nativeTitle]["windowId"]) << request;
    EXPECT_EQ(listed[xtermTitle]["windowId"], first[xtermTitle]["windowId"]) << request;
  }
  const char* extraTitle = "kilvra extra";
  auto listedUntil = [&](const std::function<bool(std::map<std::string, Json>&)>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::map<std::string, Json> listed;
    do {
      listed = titlesOf(run.ask({{"operation", "list"}}));
      if (wanted(listed)) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto extra = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/xterm", "-T", extraTitle, "-e", "cat"},
        ChildProcess::Options{session_->environment(), {}, {}});
    Json opened;
    ASSERT_TRUE(listedUntil([&](auto& listed) {
      if (!listed.count(extraTitle)) return false;
      opened = listed[extraTitle];
      return true;
    }));
    EXPECT_EQ(opened["pid"], extra->pid());
    EXPECT_NE(opened["windowId"], first[xtermTitle]["windowId"]);
    extra.reset();
    EXPECT_TRUE(listedUntil([&](auto& listed) { return !listed.count(extraTitle) && listed.count(xtermTitle); }));
  }
  EXPECT_NE(session_->dbusSend(loaded).find("boolean true"), std::string::npos);
  run.finish();
  // Unloaded when window-control ends.
  EXPECT_NE(session_->dbusSend(loaded).find("boolean false"), std::string::npos);
}

TEST_F(KdeWaylandTest, TextOfTheLayoutIsTypedIntoTheNativeWindowAndReadBack) {
  HostRun run(*session_);
  const std::string generation = run.select(nativeTitle);
  clearNative(run, generation);
  // Accents, CJK and emoji are all on the test layout's third and fourth levels.
  const std::string text = "Grün É 中文 😀👋 ok\tdone";
  EXPECT_EQ(run.input(generation, {{"kind", "text"}, {"text", text}})["result"]["state"], posted);
  EXPECT_EQ(nativeText(text), text);
  EXPECT_EQ(run.input(generation, {{"kind", "submit"}, {"text", "!"}})["result"]["state"], posted);
  EXPECT_EQ(nativeText(text + "!\n"), text + "!\n");
  run.finish();
}

// With the user's Caps Lock on, text still arrives as written: KWin tells
// window-control the lock state (the desktop entry grants it), and the
// letters' levels are turned round for it.
TEST_F(KdeWaylandTest, TextArrivesAsWrittenWhileCapsLockIsOn) {
  HostRun run(*session_);
  const std::string generation = run.select(nativeTitle);
  clearNative(run, generation);
  ASSERT_EQ(session_->pressCapsLock(), "on");
  const std::string text = "Hello World, Grün é 42";
  Json typed = run.input(generation, {{"kind", "text"}, {"text", text}});
  const std::string after = session_->pressCapsLock();
  EXPECT_EQ(typed["result"]["state"], posted) << typed.dump();
  EXPECT_EQ(nativeText(text), text);
  EXPECT_EQ(after, "off");
  run.finish();
}

TEST_F(KdeWaylandTest, TextTheLayoutCannotMakeIsRefusedBeforeAnythingIsTyped) {
  HostRun run(*session_);
  const std::string generation = run.select(nativeTitle);
  clearNative(run, generation);
  // ß is on the German layout, not on the one in use; Ж on neither.
  for (const char* text : {"ab ß", "Ж"}) {
    EXPECT_EQ(run.input(generation, {{"kind", "text"}, {"text", text}})["error"], "Could not create a keyboard event.")
        << text;
  }
  // The layout the user switches to is the one read.
  session_->dbusSend("--dest=org.kde.keyboard /Layouts org.kde.KeyboardLayouts.setLayout uint32:1");
  EXPECT_EQ(run.input(generation, {{"kind", "text"}, {"text", "ß"}})["result"]["state"], posted);
  session_->dbusSend("--dest=org.kde.keyboard /Layouts org.kde.KeyboardLayouts.setLayout uint32:0");
  EXPECT_EQ(nativeText("ß"), "ß");  // nothing of the refused texts went in
  run.finish();
}

TEST_F(KdeWaylandTest, OnTheGermanLayoutAccentsAreTypedWithItsDeadKeys) {
  HostRun run(*session_);
  const std::string generation = run.select(nativeTitle);
  clearNative(run, generation);
  // é and è are on no German key: ´ (and Shift+´ for `) then e, which the
  // window composes.
  session_->dbusSend("--dest=org.kde.keyboard /Layouts org.kde.KeyboardLayouts.setLayout uint32:1");
  const std::string text = "café crème";
  Json typed = run.input(generation, {{"kind", "text"}, {"text", text}});
  // ấ would take two dead keys: refused, and nothing of it typed.
  Json refused = run.input(generation, {{"kind", "text"}, {"text", "ấ"}});
  session_->dbusSend("--dest=org.kde.keyboard /Layouts org.kde.KeyboardLayouts.setLayout uint32:0");
  EXPECT_EQ(typed["result"]["state"], posted) << typed.dump();
  EXPECT_EQ(refused["error"], "Could not create a keyboard event.") << refused.dump();
  EXPECT_EQ(nativeText(text), text);
  run.finish();
}

TEST_F(KdeWaylandTest, NamedKeysWithModifiersAndAClickReachTheNativeWindow) {
  HostRun run(*session_);
  const std::string generation = run.select(nativeTitle);
  clearNative(run, generation);
  run.input(generation, {{"kind", "text"}, {"text", "abc"}});
  ASSERT_EQ(nativeText("abc"), "abc");
  EXPECT_EQ(run.input(generation, {{"kind", "key"}, {"key", "ArrowLeft"}})["result"]["state"], posted);
  EXPECT_EQ(run.input(generation, {{"kind", "key"}, {"key", "Backspace"}})["result"]["state"], posted);
  EXPECT_EQ(nativeText("ac"), "ac");
  EXPECT_EQ(run.input(generation, {{"kind", "key"}, {"key", "Home"}, {"modifiers", {"shift"}}})["result"]["state"],
            posted);
  run.input(generation, {{"kind", "text"}, {"text", "X"}});
  EXPECT_EQ(nativeText("Xc"), "Xc");
  // A click at the left end of the first line puts the caret before its first letter.
  EXPECT_EQ(run.input(generation, {{"kind", "click"}, {"x", 0.01}, {"y", 0.03}})["result"]["state"], posted);
  run.input(generation, {{"kind", "text"}, {"text", "Y"}});
  EXPECT_EQ(nativeText("YXc"), "YXc");
  run.finish();
}

TEST_F(KdeWaylandTest, ScrollMovesTheNativeWindowsView) {
  HostRun run(*session_);
  const std::string generation = run.select(nativeTitle);
  clearNative(run, generation);
  std::string lines;
  for (int i = 0; i < 60; ++i) lines += "line\n";
  run.input(generation, {{"kind", "text"}, {"text", lines}});
  ASSERT_EQ(nativeText(lines), lines);
  // The caret is at the end, so the view is at the bottom: scrolling up moves it.
  EXPECT_EQ(run.input(generation, {{"kind", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"delta", 600}})["result"]["state"],
            posted);
  EXPECT_TRUE(nativeReport([](const Json& r) { return r.contains("scroll"); })) << "the view did not move";
  run.finish();
}

TEST_F(KdeWaylandTest, TheXWaylandTerminalGetsTypedText) {
  HostRun run(*session_);
  const std::string generation = run.select(xtermTitle);
  EXPECT_EQ(run.input(generation, {{"kind", "submit"}, {"text", "hello from kilvra"}})["result"]["state"], posted);
  EXPECT_EQ(desktop_->xtermText("hello from kilvra\n"), "hello from kilvra\n");
  run.finish();
}

TEST_F(KdeWaylandTest, ACoveredWindowIsCapturedWithItsOwnPixels) {
  HostRun run(*session_);
  // The red terminal is brought forward over the native window.
  const std::string terminal = run.select(xtermTitle);
  run.input(terminal, {{"kind", "key"}, {"key", "End"}});
  const std::string generation = run.select(nativeTitle);
  Json shot = run.ask({{"operation", "capture"}, {"generation", generation}});
  if (!session_->offersScreenshot()) {
    // KWin 6 without OpenGL compositing (no render node here) captures for
    // nobody; KWin 5.27 always serves ScreenShot2.
    EXPECT_GE(session_->kwinMajorVersion(), 6);
    EXPECT_EQ(shot["error"],
              "KWin offers no window capture in this session: its screenshot effect needs OpenGL compositing.");
    run.finish();
    return;
  }
  ASSERT_TRUE(shot.contains("result")) << shot.dump().substr(0, 300);
  EXPECT_EQ(shot["result"]["mediaType"], "image/jpeg");
  EXPECT_EQ(shot["result"]["width"], 400);
  EXPECT_EQ(shot["result"]["height"], 300);
  auto bytes = base64Decode(shot["result"]["data"].get<std::string>());
  ASSERT_TRUE(bytes);
  auto picture = decodeJpeg(*bytes);
  ASSERT_TRUE(picture);
  // The editor's own background (light), not the terminal's red over it.
  int red = 0;
  for (int y = 10; y < picture->height; y += 20) {
    for (int x = 10; x < picture->width; x += 20) {
      if (near(picture->at(x, y), coverColour, 60)) ++red;
    }
  }
  EXPECT_EQ(red, 0);
  run.finish();
}

// Last: KWin's lock screen cannot be ended again without a password.
TEST_F(KdeWaylandTest, KWinsLockScreenPausesWindowControl) {
  HostRun run(*session_);
  const std::string generation = run.select(nativeTitle);
  ASSERT_FALSE(generation.empty());
  session_->dbusSend("--dest=org.freedesktop.ScreenSaver /ScreenSaver org.freedesktop.ScreenSaver.Lock");
  Json permissions;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    permissions = run.ask({{"operation", "permissions"}});
  } while (permissions["result"].value("unlocked", true) && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(permissions["result"], (Json{{"screenCapture", true}, {"accessibility", true}, {"unlocked", false}}));
  EXPECT_EQ(run.ask({{"operation", "list"}})["error"], "Window control is paused while this Mac is locked.");
  EXPECT_EQ(run.input(generation, {{"kind", "text"}, {"text", "x"}})["error"],
            "The selected application changed. Select its window again.");
  run.finish();
}

}  // namespace
}  // namespace kilvra::testing
