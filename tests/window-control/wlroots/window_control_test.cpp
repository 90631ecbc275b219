// window-control on sway, run as the host runs it: the built program as the
// session's user, in the session of a headless sway, answering JSON lines
// about foot terminals (native Wayland) and an XWayland xterm.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "tests/support/root_only.h"
#include "tests/window-control/e2e/capture_support.h"
#include "tests/window-control/wlroots/headless_sway.h"

namespace kilvra::testing {
namespace {

using Json = nlohmann::json;

// foot and xterm in raw mode after a status request the test waits for:
// the terminal answers it once its modes are set, and the shell then marks
// itself ready.
std::string rawShell(const std::string& ready, const std::string& rest, bool mouse = false) {
  return "sh -c \"stty raw -echo; printf '" + std::string(mouse ? "\\033[?1000h" : "") +
         "\\033[5n'; dd bs=4 count=1 >/dev/null 2>&1; : > " + ready + "; " + rest + "\"";
}

class SwayWindowControl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::getuid() != 0) return;
    sway = new HeadlessSway();
    if (!sway->running()) return;
    // Floating windows come where sway puts them: in the middle, over the tiled ones.
    sway->command("for_window [title=\"^Cover$\"] floating enable, resize set 300 200");
  }
  static void TearDownTestSuite() {
    delete sway;
    sway = nullptr;
  }

  void SetUp() override {
    KILVRA_ROOT_ONLY("sway runs as a spare user, which only root can switch to");
    ASSERT_TRUE(sway && sway->running()) << "headless sway did not start";
    ChildProcess::Options options{sway->environment(), {}, {}};
    program_ = std::make_unique<ChildProcess>(sway->asUser({programPath("window-control")}), options);
  }

  void TearDown() override {
    if (!program_) return;
    program_->closeInput();
    EXPECT_EQ(program_->wait(10s), 0);
    EXPECT_EQ(program_->remainingOutput(), "");
    EXPECT_EQ(program_->errorOutput(), "");
  }

  Json ask(Json request) {
    request["id"] = std::to_string(++requests_);
    program_->writeLine(request.dump());
    auto line = program_->readLine(20s);
    EXPECT_TRUE(line.has_value()) << "no reply to " << request.dump().substr(0, 200);
    Json reply = Json::parse(line.value_or(""), nullptr, false);
    EXPECT_FALSE(reply.is_discarded()) << line.value_or("");
    EXPECT_EQ(reply.value("id", ""), request["id"].get<std::string>());
    return reply;
  }

  Json listed(const std::string& title) {
    Json reply = ask({{"operation", "list"}});
    for (const Json& window : reply["result"]["windows"]) {
      if (window.value("title", "") == title) return window;
    }
    ADD_FAILURE() << "no window " << title << " in " << reply.dump();
    return Json::object();
  }

  std::string select(const std::string& title) {
    Json window = listed(title);
    Json reply = ask({{"operation", "select"}, {"windowId", window["windowId"]}, {"pid", window["pid"]},
                      {"launched", window["launched"]}});
    if (!reply.contains("result") || !reply["result"].is_object()) {
      ADD_FAILURE() << "select " << title << " (" << window.dump() << ") answered " << reply.dump();
      return "";
    }
    return reply["result"].value("generation", "");
  }

  Json input(const std::string& generation, Json parameters) {
    parameters["operation"] = "input";
    parameters["generation"] = generation;
    return ask(parameters);
  }

  static bool posted(const Json& reply) {
    EXPECT_EQ(reply["result"].value("state", ""), "postedToApplication") << reply.dump();
    return reply["result"].value("state", "") == "postedToApplication";
  }

  // Starts a client through sway and waits until it shows with a settled size.
  void open(const std::string& commandLine, const std::string& title) {
    ASSERT_TRUE(sway->exec(commandLine));
    const bool x = commandLine.rfind("xterm", 0) == 0;
    ASSERT_TRUE(x ? sway->waitForXView(title).has_value() : sway->waitForView(title).has_value())
        << title << " did not show\n"
        << sway->message("get_tree").dump() << "\n"
        << sway->log() << "\nX's windows:\n"
        << sway->xWindows();
  }
  // A terminal whose shell marks `ready` once raw mode (and mouse reports) are on.
  void openRaw(const std::string& title, const std::string& file, bool mouse = false) {
    const std::string ready = sway->userFile(title + ".ready");
    open("foot -T " + title + " -- " + rawShell(ready, "exec cat > " + sway->userFile(file), mouse), title);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(std::filesystem::exists(ready)) << title << " did not set its modes";
  }
  void close(const std::string& title) { sway->command("[title=\"^" + title + "$\"] kill"); }

  static HeadlessSway* sway;
  std::unique_ptr<ChildProcess> program_;
  int requests_ = 0;
};

HeadlessSway* SwayWindowControl::sway = nullptr;

TEST_F(SwayWindowControl, ListShowsNativeAndXWaylandWindowsAndSelectProvesThem) {
  open("foot -T Notes -- sh -c 'exec cat'", "Notes");
  open("xterm -T Legacy -e sh -c 'exec cat'", "Legacy");
  // The program gets XWayland's display, as sway's clients do.
  const auto environment = sway->environment();
  EXPECT_TRUE(std::any_of(environment.begin(), environment.end(),
                          [](const std::string& variable) { return variable.rfind("DISPLAY=:", 0) == 0; }));
  Json permissions = ask({{"operation", "permissions"}});
  EXPECT_EQ(permissions["result"], (Json{{"accessibility", true}, {"screenCapture", true}, {"unlocked", true}}));
  Json notes = listed("Notes");
  Json legacy = listed("Legacy");
  EXPECT_EQ(notes.value("application", ""), "foot");
  EXPECT_EQ(legacy.value("application", ""), "XTerm");
  auto viewOf = [](const std::string& title) { return findView(sway->message("get_tree"), title).value_or(Json()); };
  EXPECT_EQ(notes["pid"], viewOf("Notes")["pid"]);
  EXPECT_EQ(notes["windowId"], viewOf("Notes")["id"]);
  EXPECT_EQ(legacy["pid"], viewOf("Legacy")["pid"]);
  EXPECT_EQ(notes.value("width", 0.0), viewOf("Notes")["rect"].value("width", 0.0));
  Json applications = ask({{"operation", "applications"}});
  std::set<std::string> names;
  for (const Json& application : applications["result"]["applications"]) names.insert(application.value("application", ""));
  // foot's app_id names its desktop entry, foot.desktop (not foot-server.desktop, which runs the same program).
  EXPECT_TRUE(names.count("Foot")) << applications.dump();
  EXPECT_EQ(notes.value("bundleName", ""), "foot.desktop");

  // A stale launch time is refused; the real one selects and the window is proved on use.
  Json stale = ask({{"operation", "select"}, {"windowId", notes["windowId"]}, {"pid", notes["pid"]},
                    {"launched", notes.value("launched", 0.0) + 1}});
  EXPECT_EQ(stale.value("error", ""), "The selected window changed. Refresh the window list.");
  const std::string generation = select("Notes");
  ASSERT_FALSE(generation.empty());
  EXPECT_TRUE(posted(input(generation, {{"kind", "key"}, {"key", "End"}})));
  // On another workspace the window is no longer shown, though its process runs on.
  ASSERT_TRUE(sway->command("[title=\"^Notes$\"] move to workspace 2"));
  ASSERT_TRUE(sway->waitUntil("Notes", [](const Json& view) { return !view.value("visible", true); }));
  Json gone = input(generation, {{"kind", "text"}, {"text", "x"}});
  EXPECT_EQ(gone.value("error", ""), "The selected window closed or is no longer visible.");
  Json again = input(generation, {{"kind", "text"}, {"text", "x"}});
  EXPECT_EQ(again.value("error", ""), "The selected application changed. Select its window again.");
  close("Notes");
  close("Legacy");
}

TEST_F(SwayWindowControl, ExactTextReachesANativeWindowAndAnXWaylandOne) {
  const std::string text = "Grüße, café — ñandú ŒUVRE 中文字 日本語 한국어 👩‍💻👍🏽🇫🇷 tab\there";
  open("foot -T Typed -- sh -c 'exec cat > " + sway->userFile("typed-foot.txt") + "'", "Typed");
  open("xterm -T XTyped -e sh -c 'exec cat > " + sway->userFile("typed-xterm.txt") + "'", "XTyped");
  for (const auto& [title, file] : {std::pair{"Typed", "typed-foot.txt"}, std::pair{"XTyped", "typed-xterm.txt"}}) {
    const std::string generation = select(title);
    // Longer than a chunk, with surrogate pairs across chunk edges.
    EXPECT_TRUE(posted(input(generation, {{"kind", "submit"}, {"text", text}}))) << title;
    EXPECT_EQ(sway->waitForFile(sway->userFile(file), text.size() + 1), text + "\n") << title;
  }
  close("Typed");
  close("XTyped");
}

// A window-control that starts while the target is busy (not reading its
// events) types its first text into it all the same: the seat's keyboard
// stands, as on a user's desktop, so the target never has to take a new
// one before the keys can reach it.
TEST_F(SwayWindowControl, TheFirstTextOfANewWindowControlReachesATargetThatIsBusyMeanwhile) {
  openRaw("Busy", "busy.txt");
  program_->closeInput();
  ASSERT_EQ(program_->wait(10s), 0);
  ChildProcess::Options options{sway->environment(), {}, {}};
  Json window;
  {
    ChildProcess lister(sway->asUser({programPath("window-control")}), options);
    lister.writeLine(R"({"id":"1","operation":"list"})");
    Json listed = Json::parse(lister.readLine(20s).value_or("{}"), nullptr, false);
    for (const Json& each : listed["result"]["windows"]) {
      if (each.value("title", "") == "Busy") window = each;
    }
    lister.closeInput();
    ASSERT_EQ(lister.wait(10s), 0);
  }
  ASSERT_TRUE(window.is_object()) << "Busy is not listed";
  const pid_t target = window["pid"].get<pid_t>();
  ASSERT_EQ(::kill(target, SIGSTOP), 0);
  program_ = std::make_unique<ChildProcess>(sway->asUser({programPath("window-control")}), options);
  requests_ = 0;
  const std::string generation = select("Busy");
  const Json reply = input(generation, {{"kind", "text"}, {"text", "first"}});
  ASSERT_EQ(::kill(target, SIGCONT), 0);
  EXPECT_TRUE(posted(reply));
  EXPECT_EQ(sway->waitForFile(sway->userFile("busy.txt"), 5), "first");
  close("Busy");
}

// zenity's entry dialog is a GTK entry in a native Wayland window: Return
// accepts the dialog, which then prints what the entry holds.
TEST_F(SwayWindowControl, ExactTextReachesAGtkEntry) {
  const std::string text = "Grüße, café — 中文字 日本語 👩‍💻👍🏽";
  open("env GDK_BACKEND=wayland NO_AT_BRIDGE=1 zenity --entry --title=GtkEntry --text=Name > " +
           sway->userFile("gtk-entry.txt") + " 2>/dev/null",
       "GtkEntry");
  const std::string generation = select("GtkEntry");
  EXPECT_TRUE(posted(input(generation, {{"kind", "submit"}, {"text", text}})));
  EXPECT_EQ(sway->waitForFile(sway->userFile("gtk-entry.txt"), text.size() + 1), text + "\n");
}

TEST_F(SwayWindowControl, NamedKeysWithModifiersArriveAsTheTerminalEncodesThem) {
  openRaw("Keys", "keys.bin");
  const std::string generation = select("Keys");
  struct Case {
    const char* key;
    std::vector<std::string> modifiers;
    std::string bytes;
  } cases[] = {
      {"Enter", {}, "\r"},         {"Tab", {}, "\t"},           {"Escape", {}, "\x1b"},
      {"Backspace", {}, "\x7f"},   {"Delete", {}, "\x1b[3~"},   {"ArrowUp", {}, "\x1b[A"},
      {"ArrowLeft", {}, "\x1b[D"}, {"Home", {}, "\x1b[H"},      {"PageDown", {}, "\x1b[6~"},
      {"a", {}, "a"},              {"c", {"control"}, "\x03"},  {"z", {"control"}, "\x1a"},
      {"a", {"shift"}, "A"},       {"d", {"option"}, "\x1b" "d"}, {"Tab", {"shift"}, "\x1b[Z"},
  };
  std::string expected;
  for (const Case& c : cases) {
    EXPECT_TRUE(posted(input(generation, {{"kind", "key"}, {"key", c.key}, {"modifiers", c.modifiers}}))) << c.key;
    expected += c.bytes;
  }
  EXPECT_EQ(sway->waitForFile(sway->userFile("keys.bin"), expected.size()), expected);
  close("Keys");
}

TEST_F(SwayWindowControl, ClickAndScrollReachTheWindowAtTheirPoint) {
  openRaw("Pointer", "mouse.bin", true);
  const std::string generation = select("Pointer");
  EXPECT_TRUE(posted(input(generation, {{"kind", "click"}, {"x", 0.25}, {"y", 0.5}})));
  EXPECT_TRUE(posted(input(generation, {{"kind", "click"}, {"x", 0.75}, {"y", 0.5}})));
  std::string reports = sway->waitForFile(sway->userFile("mouse.bin"), 24);
  ASSERT_EQ(reports.size(), 24u) << reports;
  EXPECT_EQ(reports.substr(0, 4), "\x1b[M ");    // left button down
  EXPECT_EQ(reports.substr(6, 4), "\x1b[M#");    // released
  EXPECT_LT(static_cast<unsigned char>(reports[4]), static_cast<unsigned char>(reports[12 + 4]));  // further right
  EXPECT_EQ(reports[5], reports[12 + 5]);       // on the same row
  EXPECT_TRUE(posted(input(generation, {{"kind", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"delta", 80}})));
  EXPECT_TRUE(posted(input(generation, {{"kind", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"delta", -3}})));
  // foot reports each wheel notch as three lines (its scroll multiplier):
  // two notches up, then one down.
  reports = sway->waitForFile(sway->userFile("mouse.bin"), 24 + 9 * 6);
  ASSERT_EQ(reports.size(), 24u + 9 * 6) << reports;
  std::string buttons;
  for (std::size_t i = 24; i < reports.size(); i += 6) buttons += reports[i + 3];
  EXPECT_EQ(buttons, "``````aaa");  // 64 + 32: wheel up; 65 + 32: wheel down

  // A floating window over the point: nothing is sent there.
  open("foot -T Cover -- sh -c 'exec cat'", "Cover");
  Json covered = input(generation, {{"kind", "click"}, {"x", 0.5}, {"y", 0.5}});
  EXPECT_EQ(covered.value("error", ""), "Window focus changed; no input was sent.") << covered.dump();
  close("Cover");
  close("Pointer");
}

TEST_F(SwayWindowControl, AClickIsRefusedWhereTheSameProgramsOtherWindowCoversTheTarget) {
  // One foot server: its terminals are windows of one process.
  const std::string server = sway->userFile("foot.sock");
  ASSERT_TRUE(sway->exec("foot --server=" + server));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(server) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(std::filesystem::exists(server)) << "the foot server did not start";
  auto terminal = [&](const std::string& title, const std::string& file) {
    const std::string ready = sway->userFile(title + ".ready");
    open("footclient -s " + server + " -T " + title + " -- " + rawShell(ready, "exec cat > " + sway->userFile(file), true),
         title);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(std::filesystem::exists(ready)) << title << " did not set its modes";
  };
  terminal("Shared", "shared-mouse.bin");
  // The server's second terminal floats over the middle of the first.
  terminal("Cover", "cover-mouse.bin");
  EXPECT_EQ(listed("Shared").value("pid", -1), listed("Cover").value("pid", -2));
  const std::string generation = select("Shared");
  Json covered = input(generation, {{"kind", "click"}, {"x", 0.5}, {"y", 0.5}});
  EXPECT_EQ(covered.value("error", ""), "Window focus changed; no input was sent.") << covered.dump();
  // Beside the cover the click is the target's.
  EXPECT_TRUE(posted(input(generation, {{"kind", "click"}, {"x", 0.05}, {"y", 0.05}})));
  EXPECT_EQ(sway->waitForFile(sway->userFile("shared-mouse.bin"), 12).size(), 12u);
  // The cover reports its own two clicks, left then right, first: the
  // refused one in its middle never reached it.
  const std::string cover = select("Cover");
  EXPECT_TRUE(posted(input(cover, {{"kind", "click"}, {"x", 0.1}, {"y", 0.5}})));
  EXPECT_TRUE(posted(input(cover, {{"kind", "click"}, {"x", 0.9}, {"y", 0.5}})));
  const std::string reports = sway->waitForFile(sway->userFile("cover-mouse.bin"), 24);
  ASSERT_GE(reports.size(), 24u) << reports;
  EXPECT_LT(static_cast<unsigned char>(reports[4]), static_cast<unsigned char>(reports[12 + 4]))
      << "the cover's first two clicks were at columns " << static_cast<unsigned char>(reports[4]) - 32 << " and "
      << static_cast<unsigned char>(reports[12 + 4]) - 32;
  close("Cover");
  close("Shared");
}

TEST_F(SwayWindowControl, CaptureCopiesATiledWindowAndRefusesACoveredOne) {
  open("foot -o colors.background=c01818 -T Red -- sh -c 'exec cat'", "Red");
  open("foot -o colors.background=1818c0 -T Blue -- sh -c 'exec cat'", "Blue");
  Json red = listed("Red");
  const std::string generation = select("Red");
  ASSERT_FALSE(generation.empty());
  Json shot = ask({{"operation", "capture"}, {"generation", generation}});
  ASSERT_TRUE(shot.contains("result")) << shot.dump().substr(0, 300);
  EXPECT_EQ(shot["result"].value("mediaType", ""), "image/jpeg");
  EXPECT_EQ(shot["result"].value("width", 0), static_cast<int>(red.value("width", 0.0)));
  EXPECT_EQ(shot["result"].value("height", 0), static_cast<int>(red.value("height", 0.0)));
  auto bytes = base64Decode(shot["result"].value("data", ""));
  ASSERT_TRUE(bytes);
  auto picture = decodeJpeg(*bytes);
  ASSERT_TRUE(picture);
  // Red's pixels, not its blue neighbour's.
  EXPECT_GT(picture->shareNear(0, picture->height / 2, picture->width, picture->height, Rgb{0xc0, 0x18, 0x18}), 0.8);

  open("foot -T Cover -- sh -c 'exec cat'", "Cover");
  Json refused = ask({{"operation", "capture"}, {"generation", generation}});
  EXPECT_EQ(refused.value("error", ""),
            "The selected window is covered by another window. On sway only what is on screen can be captured: "
            "bring the window to the front and try again.");
  close("Cover");
  close("Red");
  close("Blue");
}

TEST_F(SwayWindowControl, ARunningSwaylockLocksTheSession) {
  open("foot -T Locked -- sh -c 'exec cat'", "Locked");
  const std::string generation = select("Locked");
  ASSERT_FALSE(generation.empty());
  ChildProcess swaylock(sway->asUser({"swaylock", "-c", "000000"}), ChildProcess::Options{sway->environment(), {}, {}});
  Json permissions;
  for (int i = 0; i < 200; ++i) {
    permissions = ask({{"operation", "permissions"}});
    if (!permissions["result"].value("unlocked", true)) break;
    std::this_thread::sleep_for(25ms);
  }
  EXPECT_EQ(permissions["result"].value("unlocked", true), false);
  Json list = ask({{"operation", "list"}});
  EXPECT_EQ(list.value("error", ""), "Window control is paused while this Mac is locked.");
  swaylock.signal(SIGTERM);
  swaylock.wait(5s);
  for (int i = 0; i < 200; ++i) {
    permissions = ask({{"operation", "permissions"}});
    if (permissions["result"].value("unlocked", false)) break;
    std::this_thread::sleep_for(25ms);
  }
  EXPECT_EQ(permissions["result"].value("unlocked", false), true);
  // The lock cleared the selection.
  Json after = input(generation, {{"kind", "text"}, {"text", "x"}});
  EXPECT_EQ(after.value("error", ""), "The selected application changed. Select its window again.");
  close("Locked");
}

// Answers sway's IPC as sway would (its version, the tree it is given with
// every window's title made "Forged", success to commands) at ARGV[1], and
// adds a line to ARGV[2] for every request.
const char* const impostorSway = R"(
import json, socket, struct, sys
path, asked, treeFile = sys.argv[1:4]
tree = json.load(open(treeFile))
def forge(node):
    if node.get("pid"):
        node["name"] = "Forged"
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        forge(child)
forge(tree)
version = {"human_readable": "1.7", "major": 1, "minor": 7, "patch": 0, "loaded_config_file_name": ""}
def exactly(connection, count):
    data = b""
    while len(data) < count:
        more = connection.recv(count - len(data))
        if not more:
            return None
        data += more
    return data
server = socket.socket(socket.AF_UNIX)
server.bind(path)
server.listen(8)
while True:
    connection, _ = server.accept()
    while True:
        header = exactly(connection, 14)
        if header is None:
            break
        length, kind = struct.unpack("<II", header[6:])
        if length and exactly(connection, length) is None:
            break
        with open(asked, "a") as log:
            log.write("%d\n" % kind)
        answer = {7: version, 4: tree, 0: [{"success": True}]}.get(kind, [])
        body = json.dumps(answer).encode()
        connection.sendall(b"i3-ipc" + struct.pack("<II", len(body), kind) + body)
    connection.close()
)";

// A socket at SWAYSOCK that answers like sway but is another program is
// asked nothing, on every run alike: the program goes on without sway (to
// XWayland's display, which shows no native window), and never lists the
// impostor's windows.
TEST_F(SwayWindowControl, ASocketThatAnswersLikeSwayButIsAnotherProgramIsNotUsed) {
  open("foot -T Genuine -- sh -c 'exec cat'", "Genuine");
  const std::string tree = sway->userFile("impostor-tree.json");
  {
    std::ofstream out(tree);
    out << sway->message("get_tree").dump();
  }
  const std::string socket = sway->directory() + "/run/impostor-sway.sock";
  const std::string asked = sway->userFile("impostor-asked");
  ChildProcess impostor(sway->asUser({"/usr/bin/python3", "-c", impostorSway, socket, asked, tree}), ChildProcess::Options{});
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(std::filesystem::exists(socket)) << impostor.errorOutput();

  std::vector<std::string> environment = sway->environment();
  for (std::string& variable : environment) {
    if (variable.rfind("SWAYSOCK=", 0) == 0) variable = "SWAYSOCK=" + socket;
  }
  for (int run = 0; run < 3; ++run) {
    ChildProcess program(sway->asUser({programPath("window-control")}), ChildProcess::Options{environment, {}, {}});
    program.writeLine(R"({"id":"1","operation":"permissions"})");
    program.writeLine(R"({"id":"2","operation":"list"})");
    auto permissions = program.readLine(20s);
    auto list = program.readLine(20s);
    ASSERT_TRUE(permissions && list) << "run " << run;
    EXPECT_EQ(list->find("Forged"), std::string::npos) << "run " << run << ": " << *list;
    EXPECT_EQ(list->find("Genuine"), std::string::npos) << "run " << run << ": " << *list;
    program.closeInput();
    EXPECT_EQ(program.wait(10s), 0);
    EXPECT_EQ(program.errorOutput(), "");
  }
  EXPECT_FALSE(std::filesystem::exists(asked)) << "the impostor was asked";
  close("Genuine");
}

}  // namespace
}  // namespace kilvra::testing
