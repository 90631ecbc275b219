// window-control on GNOME's Wayland session, end to end: the built program
// against a private headless GNOME Shell with the build tree's extension,
// native Wayland windows (zenity's GTK 3 entry, a GTK 4 entry) and an
// XWayland xterm. One shell for the whole file; the cases run in order,
// the first one giving the consent the others need.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>

#include "common/base64.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"
#include "tests/window-control/e2e/capture_support.h"
#include "tests/window-control/gnome/headless_gnome.h"

namespace kilvra::testing {
namespace {

using Json = nlohmann::json;

const std::string accented = "Grüße, café — naïve";
const std::string cjk = "日本語のテキスト";
const std::string emoji = "👍🏽🎉";

HeadlessGnome* gnome = nullptr;

// window-control as the host runs it inside the session, speaking JSON lines.
class Host {
 public:
  Host() : program_(gnome->start({programPath("window-control")})) {}

  Json ask(Json request) {
    request["id"] = std::to_string(++next_);
    program_->writeLine(request.dump());
    auto line = program_->readLine(15s);
    EXPECT_TRUE(line) << "no reply to " << request.dump().substr(0, 200);
    Json reply = Json::parse(line.value_or("{}"), nullptr, false);
    EXPECT_EQ(reply.value("id", ""), request["id"].get<std::string>()) << line.value_or("");
    return reply;
  }

  // The entry of the window titled `title` in a fresh list, or null.
  Json listed(const std::string& title) {
    Json found;
    Json reply = ask({{"operation", "list"}});
    for (const auto& window : reply["result"]["windows"]) {
      if (window.value("title", "") == title) found = window;
    }
    return found;
  }

  // The entry of the window titled `title` once it is listed the same in
  // two lists in a row (a new window may still take its final size), or null.
  Json windowTitled(const std::string& title) {
    Json found;
    Json before;
    waitUntil([&] {
      before = std::exchange(found, listed(title));
      return !found.is_null() && found == before;
    }, 20s);
    return found == before ? found : Json();
  }

  std::string select(const std::string& title) {
    Json window = windowTitled(title);
    if (window.is_null()) {
      ADD_FAILURE() << "no window " << title;
      return "";
    }
    Json selected = ask({{"operation", "select"}, {"windowId", window["windowId"]}, {"pid", window["pid"]},
                         {"launched", window["launched"]}});
    return selected["result"].value("generation", "");
  }

  Json input(const std::string& generation, Json fields) {
    fields["operation"] = "input";
    fields["generation"] = generation;
    return ask(fields);
  }

  ~Host() {
    program_->closeInput();
    EXPECT_EQ(program_->wait(10s), 0);
    EXPECT_EQ(program_->errorOutput(), "");
  }

 private:
  std::unique_ptr<ChildProcess> program_;
  int next_ = 0;
};

// The input reply said the input went to the window.
void expectPosted(const Json& reply) {
  EXPECT_TRUE(reply.contains("result") && reply["result"].value("state", "") == "postedToApplication") << reply.dump();
}

class GnomeWindowControl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gnome = new HeadlessGnome;
    ASSERT_TRUE(gnome->ready()) << gnome->log();
  }
  // Each case's windows are gone from the shell before the next case opens its own.
  void TearDown() override { EXPECT_TRUE(waitUntil([] { return gnome->noWindows(); }, 30s)); }

  static void TearDownTestSuite() {
    delete gnome;
    gnome = nullptr;
  }

  // A Wayland client of the session (GTK on the Wayland backend).
  static std::unique_ptr<ChildProcess> wayland(std::vector<std::string> argv) {
    std::vector<std::string> command{"env", "GDK_BACKEND=wayland", "LANG=C.UTF-8"};
    command.insert(command.end(), argv.begin(), argv.end());
    return gnome->start(command);
  }

  static std::string gtk4Entry() { return KILVRA_SOURCE_DIR "/tests/window-control/gnome/gtk4-entry.js"; }
};

std::string busCall(const std::string& method) {
  int status = 0;
  std::string out = gnome->run("gdbus call --session --dest org.kilvra.WindowControl --object-path "
                               "/org/kilvra/WindowControl --method org.kilvra.WindowControl1." + method + " 2>&1",
                               &status);
  return out;
}

TEST_F(GnomeWindowControl, OnlyTheInstalledWindowControlIsAnsweredAndOnlyAfterTheUserAllowedIt) {
  // Any other process of the user gets a refusal, whatever it asks.
  for (const char* method : {"Status", "RequestPermission", "ListWindowsPacked", "FocusedWindow", "Capture 1"}) {
    EXPECT_NE(busCall(method).find("org.kilvra.WindowControl1.Error.NotAllowed"), std::string::npos) << method;
  }
  // A copy of window-control elsewhere is not the installed one: the
  // extension refuses it everything, and it does not go round the refusal
  // through XWayland's display either. Both consents read false alike; the
  // lock state cannot be learnt, which counts as locked.
  const std::string copy = std::string(KILVRA_BINARY_DIR) + "/gnome-test-copy-of-window-control";
  runCommand("cp " + programPath("window-control") + " " + copy);
  auto zenity = wayland({"zenity", "--entry", "--title", "Consent probe", "--text", "probe"});
  {
    auto program = gnome->start({copy});
    auto ask = [&](const std::string& line) {
      program->writeLine(line);
      auto reply = program->readLine(15s);
      EXPECT_TRUE(reply) << line;
      return Json::parse(reply.value_or("{}"), nullptr, false);
    };
    const Json refused{{"accessibility", false}, {"screenCapture", false}, {"unlocked", false}};
    EXPECT_EQ(ask(R"({"id":"1","operation":"permissions"})")["result"], refused);
    EXPECT_EQ(ask(R"({"id":"2","operation":"requestPermissions","screenCapture":true,"accessibility":true})")["result"],
              refused);
    EXPECT_EQ(ask(R"({"id":"3","operation":"list"})")["error"], "Enable Screen Recording for Kilvra in System Settings.");
    program->closeInput();
    program->wait(10s);
  }
  runCommand("rm -f " + copy);

  Host run;
  EXPECT_EQ(run.ask({{"operation", "permissions"}})["result"],
            (Json{{"accessibility", false}, {"screenCapture", false}, {"unlocked", true}}));
  EXPECT_EQ(run.ask({{"operation", "list"}})["error"], "Enable Screen Recording for Kilvra in System Settings.");

  // The user denies once: nothing changes.
  run.ask({{"operation", "requestPermissions"}, {"screenCapture", true}, {"accessibility", true}});
  ASSERT_TRUE(waitUntil([] { return gnome->clickButton("Deny"); }, 10s)) << gnome->log();
  EXPECT_FALSE(waitUntil([&] { return run.ask({{"operation", "permissions"}})["result"]["screenCapture"] == true; }, 1s));

  // Then allows.
  run.ask({{"operation", "requestPermissions"}, {"screenCapture", true}, {"accessibility", true}});
  ASSERT_TRUE(waitUntil([] { return gnome->clickButton("Allow"); }, 10s)) << gnome->log();
  EXPECT_TRUE(waitUntil([&] {
    return run.ask({{"operation", "permissions"}})["result"] ==
           Json{{"accessibility", true}, {"screenCapture", true}, {"unlocked", true}};
  }, 5s));
  EXPECT_FALSE(run.windowTitled("Consent probe").is_null());

  // The consent belongs to window-control alone: other callers are still refused.
  EXPECT_NE(busCall("ListWindowsPacked").find("Error.NotAllowed"), std::string::npos);
}

TEST_F(GnomeWindowControl, ListsNativeAndXWaylandWindowsWithTheirOwners) {
  auto gtk4 = wayland({"gjs", gtk4Entry(), "List GTK 4"});
  auto xterm = gnome->start({"xterm", "-title", "List xterm", "-e", "sleep", "600"});
  Host run;
  Json native = run.windowTitled("List GTK 4");
  Json x11 = run.windowTitled("List xterm");
  ASSERT_FALSE(native.is_null());
  ASSERT_FALSE(x11.is_null());
  EXPECT_EQ(native["pid"], gtk4->pid());
  EXPECT_EQ(x11["pid"], xterm->pid());
  EXPECT_GT(native["width"].get<double>(), 40);
  EXPECT_GT(native["height"].get<double>(), 40);
  EXPECT_EQ(x11["application"], "XTerm");
  // "applications" names both processes; a stale launch time fails "select".
  Json applications = run.ask({{"operation", "applications"}})["result"]["applications"];
  int seen = 0;
  for (const auto& app : applications) seen += (app["pid"] == gtk4->pid() || app["pid"] == xterm->pid()) ? 1 : 0;
  EXPECT_EQ(seen, 2) << applications.dump();
  EXPECT_EQ(run.ask({{"operation", "select"}, {"windowId", native["windowId"]}, {"pid", native["pid"]},
                     {"launched", native["launched"].get<double>() + 1}})["error"],
            "The selected window changed. Refresh the window list.");
  // A closed window is gone from the list, and its selection with it.
  const std::string generation = run.select("List GTK 4");
  gtk4.reset();
  EXPECT_TRUE(waitUntil([&] { return run.listed("List GTK 4").is_null(); }, 10s));
  // Its process has ended, so the selection names an application run that is over.
  EXPECT_EQ(run.ask({{"operation", "capture"}, {"generation", generation}})["error"],
            "The selected application changed. Select its window again.");
}

TEST_F(GnomeWindowControl, TypesExactTextIntoGtk3AndGtk4WaylandEntries) {
  const std::string text = accented + " " + cjk + " " + emoji;
  {
    auto zenity = wayland({"zenity", "--entry", "--title", "Zenity entry", "--text", "Type here"});
    Host run;
    const std::string generation = run.select("Zenity entry");
    expectPosted(run.input(generation, {{"kind", "submit"}, {"text", text}}));
    EXPECT_EQ(zenity->readLine(10s).value_or("<nothing>"), text);
  }
  {
    auto gtk4 = wayland({"gjs", gtk4Entry(), "GTK 4 entry"});
    Host run;
    const std::string generation = run.select("GTK 4 entry");
    // A long text goes in many pieces of at most 20 UTF-16 units.
    std::string longText;
    for (int i = 0; i < 6; ++i) longText += text;
    expectPosted(run.input(generation, {{"kind", "text"}, {"text", longText}}));
    expectPosted(run.input(generation, {{"kind", "key"}, {"key", "Enter"}}));
    EXPECT_EQ(gtk4->readLine(10s).value_or("<nothing>"), "text:" + longText);
    // Named keys with modifiers: select all, delete, then type again.
    expectPosted(run.input(generation, {{"kind", "key"}, {"key", "a"}, {"modifiers", {"control"}}}));
    expectPosted(run.input(generation, {{"kind", "key"}, {"key", "Backspace"}}));
    expectPosted(run.input(generation, {{"kind", "submit"}, {"text", "ok"}}));
    EXPECT_EQ(gtk4->readLine(10s).value_or("<nothing>"), "text:ok");
  }
}

// Submits `text` to an XWayland xterm that reads one line; the line it read.
std::string typedIntoXterm(const std::string& title, const std::string& text) {
  const std::string out = gnome->variable("HOME") + "/" + title;
  auto xterm = gnome->start({"env", "LANG=C.UTF-8", "xterm", "-u8", "-title", title, "-e", "sh", "-c",
                             "IFS= read -r line; printf '%s\\n' \"$line\" > '" + out + "'; sleep 600"});
  Host run;
  EXPECT_TRUE(waitUntil([&] { return gnome->windowReachable(title); }, 30s)) << title;
  const std::string generation = run.select(title);
  expectPosted(run.input(generation, {{"kind", "submit"}, {"text", text}}));
  std::string line;
  waitUntil([&] {
    std::ifstream file(out);
    return static_cast<bool>(std::getline(file, line));
  }, 10s);
  return line;
}

TEST_F(GnomeWindowControl, TypesTheKeymapsTextIntoAnXWaylandTerminal) {
  const std::string text = "echo 'Hello, World!' ~/a_b-c #1 {x} [y] <z> \"q\" $HOME|tr a b";
  EXPECT_EQ(typedIntoXterm("XWayland keymap", text), text);
}

// Characters outside XWayland's keymap need keycodes bound for them; the
// X11 keyboard's XKB map change draws an X error on XWayland, so the same
// rows go through the core mapping request instead.
TEST_F(GnomeWindowControl, TypesAccentsCjkAndEmojiIntoAnXWaylandTerminal) {
  const std::string text = accented + " " + cjk + " " + emoji;
  EXPECT_EQ(typedIntoXterm("XWayland unicode", text), text);
}

TEST_F(GnomeWindowControl, ClicksAndScrollsOnlyWhereTheWindowShows) {
  auto gtk4 = wayland({"gjs", gtk4Entry(), "Pointer target"});
  Host run;
  // The pointer goes where the window is drawn.
  ASSERT_TRUE(waitUntil([] { return gnome->windowReachable("Pointer target"); }, 30s));
  const std::string generation = run.select("Pointer target");
  // The lower part of the window is the button.
  expectPosted(run.input(generation, {{"kind", "click"}, {"x", 0.5}, {"y", 0.7}}));
  EXPECT_EQ(gtk4->readLine(10s).value_or("<nothing>"), "clicked");
  expectPosted(run.input(generation, {{"kind", "scroll"}, {"x", 0.5}, {"y", 0.7}, {"delta", -120}}));
  EXPECT_EQ(gtk4->readLine(10s).value_or("<nothing>"), "scroll:1");
  EXPECT_EQ(run.input(generation, {{"kind", "click"}, {"x", 1.5}, {"y", 0.5}})["error"],
            "Pointer coordinates must be inside the selected window.");
}

TEST_F(GnomeWindowControl, CapturesACoveredWindowWithItsOwnPixels) {
  auto scene = gnome->start(sceneTerminal("Capture scene", 100, 100));
  Host run;
  Json window = run.windowTitled("Capture scene");
  ASSERT_FALSE(window.is_null());
  const std::string generation = run.select("Capture scene");
  auto cover = gnome->start(coverTerminal("Capture cover", "200x70+0+0"));
  ASSERT_FALSE(run.windowTitled("Capture cover").is_null());
  Json reply = run.ask({{"operation", "capture"}, {"generation", generation}});
  ASSERT_TRUE(reply.contains("result")) << reply.dump().substr(0, 300);
  EXPECT_EQ(reply["result"]["mediaType"], "image/jpeg");
  EXPECT_EQ(reply["result"]["width"], window["width"]);
  EXPECT_EQ(reply["result"]["height"], window["height"]);
  auto bytes = base64Decode(reply["result"]["data"].get<std::string>());
  ASSERT_TRUE(bytes);
  auto picture = decodeJpeg(*bytes);
  ASSERT_TRUE(picture);
  const int w = picture->width;
  const int h = picture->height;
  // The xterm's own blue and white halves, no red of the window over it,
  // and no shadow: the bottom corner is the window's own colour (the top
  // is the title bar the shell draws for an X11 window).
  const Rgb left = picture->at(w / 4, h / 2);
  EXPECT_GT(picture->shareNear(w / 10, h / 4, w * 4 / 10, h * 3 / 4, sceneBackground), 0.9)
      << w << "x" << h << " " << left.red << "," << left.green << "," << left.blue;
  EXPECT_GT(picture->shareNear(w * 6 / 10, h / 4, w * 9 / 10, h * 3 / 4, sceneBlock), 0.9);
  EXPECT_EQ(picture->countNear(0, 0, w, h, coverColour), 0);
  EXPECT_TRUE(near(picture->at(1, h - 2), sceneBackground)) << picture->at(1, h - 2).red;
}

TEST_F(GnomeWindowControl, HoldsInputBackWhileTheOverviewHoldsTheKeys) {
  auto gtk4 = wayland({"gjs", gtk4Entry(), "Overview target"});
  Host run;
  const std::string generation = run.select("Overview target");
  gnome->showOverview(true);
  ASSERT_TRUE(waitUntil([] { return gnome->overviewShown(); }, 10s)) << gnome->log();
  // The window keeps the focus under the Overview, but the keys are the shell's.
  Json held = run.input(generation, {{"kind", "text"}, {"text", "under"}});
  EXPECT_EQ(held.value("error", ""), "Window focus changed; no input was sent.") << held.dump();
  EXPECT_TRUE(gnome->overviewShown());
  gnome->showOverview(false);
  ASSERT_TRUE(waitUntil([] { return gnome->overviewHidden(); }, 10s));
  expectPosted(run.input(generation, {{"kind", "submit"}, {"text", "after"}}));
  EXPECT_EQ(gtk4->readLine(10s).value_or("<nothing>"), "text:after");
}

TEST_F(GnomeWindowControl, PausesWhileTheScreenIsLocked) {
  auto gtk4 = wayland({"gjs", gtk4Entry(), "Lock target"});
  Host run;
  const std::string generation = run.select("Lock target");
  gnome->lock();
  EXPECT_TRUE(waitUntil([&] { return run.ask({{"operation", "permissions"}})["result"]["unlocked"] == false; }, 10s));
  EXPECT_EQ(run.ask({{"operation", "list"}})["error"], "Window control is paused while this Mac is locked.");
  EXPECT_EQ(run.input(generation, {{"kind", "text"}, {"text", "x"}})["error"],
            "The selected application changed. Select its window again.");
}

}  // namespace
}  // namespace kilvra::testing
