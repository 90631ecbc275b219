// "input" driven as the host drives it, into real xterm windows under a
// private Xvfb with openbox; what each terminal's program received is
// compared with what was sent.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/output.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"
#include "tests/window-control/e2e/select_by_title.h"

// Xlib last: its macros (None, Status, ...) clash with GoogleTest's names.
#include "tests/window-control/e2e/test_windows.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kilvra::testing {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One display, one window-control and a scratch folder per test.
class InputEndToEnd : public ::testing::Test {
 protected:
  InputEndToEnd() {
    char pattern[] = "/tmp/kilvra-input-XXXXXX";
    folder_ = mkdtemp(pattern);
    program_ = std::make_unique<ChildProcess>(std::vector<std::string>{programPath("window-control")},
                                              ChildProcess::Options{{display_.environment()}, {}, ""});
  }

  ~InputEndToEnd() override {
    if (program_) {
      program_->closeInput();
      program_->wait();
      EXPECT_EQ(program_->errorOutput(), "");
    }
    program_.reset();
    fs::remove_all(folder_);
  }

  fs::path file(const std::string& name) const { return folder_ / name; }

  // An xterm in a UTF-8 locale running `command` (sh syntax) once its
  // terminal settings are made; returns when the command is about to run.
  void terminal(const std::string& title, const std::string& command, const std::string& settings = "stty -icanon -echo",
                const std::vector<std::string>& xtermOptions = {}) {
    const std::string ready = (folder_ / (title + ".ready")).string();
    std::vector<std::string> argv = {"env", "LC_ALL=C.UTF-8", "xterm", "-u8", "-geometry",
                                     "80x24+" + std::to_string(20 + 40 * terminals_++) + "+20", "-T", title};
    argv.insert(argv.end(), xtermOptions.begin(), xtermOptions.end());
    argv.insert(argv.end(), {"-e", "sh", "-c", settings + "; touch '" + ready + "'; " + command});
    display_.start(argv);
    ASSERT_NE(display_.waitForWindow(title, 30s), 0u) << title;
    ASSERT_TRUE(waitUntil([&] { return fs::exists(ready); }, 30s)) << title;
  }

  Json ask(Json request) {
    request["id"] = std::to_string(++requests_);
    EXPECT_TRUE(program_->writeLine(request.dump()));
    auto line = program_->readLine(120s);
    if (!line) return Json{{"error", "(no reply)"}};
    auto reply = Json::parse(*line);
    EXPECT_EQ(reply.value("id", ""), request["id"].get<std::string>());
    return reply;
  }

  // Selects the window titled `title`; its generation.
  std::string select(const std::string& title) {
    return selectByTitle([this](Json request) { return ask(std::move(request)); }, title);
  }

  Json input(const std::string& generation, Json fields) {
    fields["operation"] = "input";
    fields["generation"] = generation;
    return ask(fields);
  }

  // Waits until `path` holds `expected` (or, after the deadline, returns what it holds).
  std::string waitForContent(const fs::path& path, const std::string& expected, std::chrono::milliseconds timeout = 60s) {
    waitUntil([&] { return readFile(path).size() >= expected.size(); }, timeout);
    return readFile(path);
  }

  XvfbDisplay display_;
  fs::path folder_;
  std::unique_ptr<ChildProcess> program_;
  int requests_ = 0;
  int terminals_ = 0;
};

// Whether a process named `name` (so past its exec) runs as the child of a
// process whose command line holds `mark`.
bool childRuns(const std::string& name, const std::string& mark) {
  std::error_code error;
  for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
    const std::string stat = readFile(entry->path() / "stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size()) continue;
    if (stat.substr(open + 1, close - open - 1) != name) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    if (parent > 0 && readFile("/proc/" + std::to_string(parent) + "/cmdline").find(mark) != std::string::npos) {
      return true;
    }
  }
  return false;
}

bool posted(const Json& reply) { return reply.contains("result") && reply["result"].value("state", "") == "postedToApplication"; }

TEST_F(InputEndToEnd, TextArrivesByteForByte) {
  terminal("Typing", "exec cat > '" + file("typed").string() + "'");
  std::string generation = select("Typing");
  const std::string keymap = display_.run("xmodmap -pke");
  const std::vector<std::string> texts = {
      "plain ASCII: The quick brown fox jumps over the lazy dog 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
      "accents: àéîõü ÀÉÎÕÜ ñ ç ß ø å æ œ ğ ş ł ő ű",
      "CJK: 日本語の文章と中文字符，한국어 문장도。",
      "abcdefghijklmnopqrs\xF0\x9F\x98\x80 emoji after 19 letters \xF0\x9F\x8E\x89\xF0\x9F\x91\x8D",
      "tab\tand line feed\nnext line\n",
  };
  std::string expected;
  for (const auto& text : texts) {
    Json reply = input(generation, {{"kind", "text"}, {"text", text}});
    EXPECT_TRUE(posted(reply)) << text << ": " << reply.dump();
    EXPECT_EQ(reply["result"].value("generation", ""), generation) << text;
    expected += text;
  }
  EXPECT_EQ(waitForContent(file("typed"), expected), expected);
  // Characters outside the keymap were typed through borrowed keycodes; at
  // the end of its input the program has put every one of them back.
  program_->closeInput();
  EXPECT_EQ(program_->wait(), 0);
  EXPECT_EQ(display_.run("xmodmap -pke"), keymap);
}

// The lines of `after` (xmodmap -pke) that differ from `before`.
std::string changedKeycodes(const std::string& before, const std::string& after) {
  std::istringstream was(before), now(after);
  std::string changed;
  for (std::string a, b; std::getline(now, b);) {
    if (!std::getline(was, a) || a != b) changed += b + "\n";
  }
  return changed;
}

// A host that stops reading: the next reply cannot be written, and the
// program ends with status 0 as at the end of its input, having given back
// the keycodes it borrowed for typing.
// Needs window-control to survive the broken pipe (SIGPIPE ignored, the
// failed write handled): until then it dies of the signal, status 141.
TEST_F(InputEndToEnd, AHostThatStopsReadingEndsTheProgramWithTheKeymapRestored) {
  terminal("Closing", "exec cat > '" + file("closing").string() + "'");
  const std::string keymap = display_.run("xmodmap -pke");
  std::string generation = select("Closing");
  // Characters outside the keymap, typed through borrowed keycodes.
  ASSERT_TRUE(posted(input(generation, {{"kind", "text"}, {"text", "日本"}})));
  program_->closeOutput();
  program_->writeLine(R"({"id":"unread","operation":"release"})");
  EXPECT_EQ(program_->wait(10s), 0);
  EXPECT_EQ(program_->errorOutput(), "");
  EXPECT_EQ(changedKeycodes(keymap, display_.run("xmodmap -pke")), "") << "keycodes left borrowed";
  EXPECT_EQ(waitForContent(file("closing"), "日本", 20s), "日本");
}

TEST_F(InputEndToEnd, LongestTextArrivesWhole) {
  terminal("Long", "exec cat > '" + file("long").string() + "'");
  std::string generation = select("Long");
  std::string text;
  for (int i = 0; text.size() < 32768; ++i) text += "line " + std::to_string(i) + " of the longest text\n";
  text.resize(32768);
  EXPECT_TRUE(posted(input(generation, {{"kind", "text"}, {"text", text}})));
  EXPECT_EQ(waitForContent(file("long"), text), text);
}

TEST_F(InputEndToEnd, SubmitRunsTheCommandAndControlCInterrupts) {
  const std::string output = file("output").string();
  terminal("Shell", "exec sh", "stty sane");
  std::string generation = select("Shell");
  Json reply = input(generation, {{"kind", "submit"}, {"text", "echo 'submitted é中' > " + output}});
  EXPECT_TRUE(posted(reply)) << reply.dump();
  EXPECT_EQ(waitForContent(output, "submitted é中\n"), "submitted é中\n");

  // A running command (cat under a shell that notes the interrupt), stopped by control+c.
  const std::string started = file("started").string();
  const std::string interrupted = file("interrupted").string();
  reply = input(generation, {{"kind", "submit"},
                             {"text", "sh -c 'trap \"echo interrupted > " + interrupted + "; exit\" INT; touch " +
                                          started + "; cat'"}});
  EXPECT_TRUE(posted(reply)) << reply.dump();
  // Control+c is sent once cat itself runs. Sent between the shell's fork
  // and cat's exec, it would reach the forked copy of the shell, which takes
  // it as the shell's own (the shell then waits for a cat that never saw it).
  ASSERT_TRUE(waitUntil([&] { return fs::exists(started) && childRuns("cat", started); }, 60s));
  reply = input(generation, {{"kind", "key"}, {"key", "c"}, {"modifiers", {"control"}}});
  EXPECT_TRUE(posted(reply)) << reply.dump();
  // The shell makes the file before it writes the line: the line is waited for.
  EXPECT_EQ(waitForContent(interrupted, "interrupted\n"), "interrupted\n");
}

// Every named key and modifier typed into a terminal that records the bytes
// it was sent. xterm sends Escape before a character typed with Alt
// (option) and marks keys pressed with Super (command) with "<cmd>"; it
// encodes modifiers on cursor keys as 1 + shift 1 + alt 2 + control 4.
TEST_F(InputEndToEnd, NamedKeysAndModifiersArriveAsTheirOwnBytes) {
  terminal("Keys", "exec cat > '" + file("keys").string() + "'", "stty raw -echo",
           {"-xrm", "XTerm*metaSendsEscape: true", "-xrm",
            "XTerm.vt100.translations: #override Super<KeyPress>: string(\"<cmd>\") insert()"});
  std::string generation = select("Keys");
  struct Case {
    const char* key;
    std::vector<std::string> modifiers;
    std::string bytes;
  };
  const Case cases[] = {
      {"Enter", {}, "\r"},
      {"Tab", {}, "\t"},
      {"Escape", {}, "\x1b"},
      {"Backspace", {}, "\x7f"},
      {"Delete", {}, "\x1b[3~"},
      {"ArrowLeft", {}, "\x1b[D"},
      {"ArrowRight", {}, "\x1b[C"},
      {"ArrowDown", {}, "\x1b[B"},
      {"ArrowUp", {}, "\x1b[A"},
      {"Home", {}, "\x1b[H"},
      {"End", {}, "\x1b[F"},
      {"PageUp", {}, "\x1b[5~"},
      {"PageDown", {}, "\x1b[6~"},
      {"c", {}, "c"},
      {"d", {}, "d"},
      {"z", {}, "z"},
      {"a", {}, "a"},
      {"a", {"shift"}, "A"},
      {"d", {"option"}, "\x1b" "d"},
      {"z", {"command"}, "<cmd>z"},
      {"c", {"control"}, "\x03"},
      {"ArrowLeft", {"shift"}, "\x1b[1;2D"},
      {"ArrowRight", {"option"}, "\x1b[1;3C"},
      {"ArrowUp", {"control"}, "\x1b[1;5A"},
      {"ArrowDown", {"command"}, "<cmd>\x1b[B"},
      {"Tab", {"shift"}, "\x1b[Z"},
      {"Home", {"shift", "option", "control", "shift"}, "\x1b[1;8H"},
  };
  auto label = [](const Case& c) {
    std::string text = c.key;
    for (const auto& modifier : c.modifiers) text += "+" + modifier;
    return text;
  };
  // A bar after each key tells the rows apart in what arrived.
  std::string expected;
  for (const Case& c : cases) {
    Json key = {{"kind", "key"}, {"key", c.key}};
    if (!c.modifiers.empty()) key["modifiers"] = c.modifiers;
    Json reply = input(generation, key);
    EXPECT_TRUE(posted(reply)) << label(c) << ": " << reply.dump();
    EXPECT_EQ(reply["result"].value("generation", ""), generation) << label(c);
    reply = input(generation, {{"kind", "text"}, {"text", "|"}});
    ASSERT_TRUE(posted(reply)) << reply.dump();
    expected += c.bytes + "|";
  }
  std::string arrived = waitForContent(file("keys"), expected, 60s);
  std::size_t from = 0;
  for (const Case& c : cases) {
    std::size_t bar = arrived.find('|', from);
    ASSERT_NE(bar, std::string::npos) << "nothing more arrived from " << label(c) << " on";
    EXPECT_EQ(arrived.substr(from, bar - from), c.bytes) << label(c);
    from = bar + 1;
  }
  EXPECT_EQ(arrived.substr(from), "") << "more arrived than was sent";
}

// xterm reports pointer events to a program that asks for them (mode 1000):
// ESC [ M, the button + 32, the column + 32 and the row + 32. The terminal
// counts as ready once it has answered a status request sent after the
// mode, so the mode is on before the first click.
const std::string mouseReporting = "stty raw -echo; printf '\\033[?1000h\\033[5n'; dd bs=4 count=1 >/dev/null 2>&1";
TEST_F(InputEndToEnd, ClickAndScrollReachTheTerminalAtTheirPoint) {
  terminal("Pointer", "exec cat > '" + file("mouse").string() + "'", mouseReporting);
  std::string generation = select("Pointer");
  EXPECT_TRUE(posted(input(generation, {{"kind", "click"}, {"x", 0.5}, {"y", 0.5}})));
  std::string reports = waitForContent(file("mouse"), std::string(12, ' '), 20s);
  ASSERT_EQ(reports.size(), 12u);
  EXPECT_EQ(reports.substr(0, 3), "\x1b[M");
  EXPECT_EQ(reports[3], ' ');  // left button down
  EXPECT_EQ(reports[9], '#');  // released
  // The middle of an 80x24 terminal (the frame has a scroll bar at most).
  EXPECT_NEAR(reports[4] - 32, 40, 3);
  EXPECT_NEAR(reports[5] - 32, 12, 2);

  // Three notches up (120 pixels), then one down for a small negative amount.
  EXPECT_TRUE(posted(input(generation, {{"kind", "scroll"}, {"x", 0.25}, {"y", 0.25}, {"delta", 120}})));
  EXPECT_TRUE(posted(input(generation, {{"kind", "scroll"}, {"x", 0.25}, {"y", 0.25}, {"delta", -3}})));
  reports = waitForContent(file("mouse"), std::string(12 + 4 * 6, ' '), 20s);
  ASSERT_EQ(reports.size(), 12u + 4 * 6);
  std::string buttons;
  for (std::size_t i = 12; i < reports.size(); i += 6) buttons += reports[i + 3];
  EXPECT_EQ(buttons, "```a");  // 64 + 32: wheel up; 65 + 32: wheel down
  EXPECT_NEAR(reports[12 + 4] - 32, 20, 3);
}

// Without mouse reporting the wheel scrolls xterm's scrollback: the window
// shows other lines after scrolling up and the same ones again after
// scrolling back down.
TEST_F(InputEndToEnd, ScrollMovesThroughTheScrollback) {
  const std::string printed = file("printed").string();
  terminal("Scrollback", "seq 1 400; touch '" + printed + "'; exec cat", "stty sane");
  ASSERT_TRUE(waitUntil([&] { return fs::exists(printed); }, 20s));
  const std::string window = std::to_string(display_.waitForWindow("Scrollback", 30s));
  auto picture = [&] { return display_.run("import -window " + window + " rgb:- 2>/dev/null | md5sum"); };
  std::string generation = select("Scrollback");
  // Selecting and focusing may change the cursor's look; take the picture once focused.
  EXPECT_TRUE(posted(input(generation, {{"kind", "click"}, {"x", 0.5}, {"y", 0.5}})));
  std::string bottom;
  ASSERT_TRUE(waitUntil([&] {
    std::string before = picture();
    bottom = picture();
    return before == bottom;
  })) << "the terminal never settled";
  EXPECT_TRUE(posted(input(generation, {{"kind", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"delta", 400}})));
  EXPECT_TRUE(waitUntil([&] { return picture() != bottom; }, 10s));
  EXPECT_TRUE(posted(input(generation, {{"kind", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"delta", -400}})));
  EXPECT_TRUE(waitUntil([&] { return picture() == bottom; }, 10s));
}

TEST_F(InputEndToEnd, FocusTakenBetweenChunksStopsTheTyping) {
  terminal("Target", "exec cat > '" + file("target").string() + "'");
  terminal("Thief", "exec cat > '" + file("thief").string() + "'");
  std::string generation = select("Target");
  const unsigned long thief = display_.waitForWindow("Thief", 30s);
  // As soon as the first characters arrive, another window takes the focus.
  std::atomic<bool> done{false};
  std::thread stealer([&] {
    waitUntil([&] { return done || !readFile(file("target")).empty(); }, 60s);
    display_.run("xdotool windowactivate " + std::to_string(thief));
  });
  // As long as a request allows, so the typing is still going on when the
  // other window takes the focus, however fast the chunks go out.
  std::string text;
  for (int i = 0; text.size() < 32000; ++i) text += "word" + std::to_string(i) + " ";
  Json reply = input(generation, {{"kind", "text"}, {"text", text}});
  done = true;
  stealer.join();
  // Part of the text went out before the focus moved, so "no input was
  // sent" would be false: the outcome is unknown to the host.
  EXPECT_EQ(reply.value("error", ""), "Keyboard delivery outcome is unknown. Inspect the selected window before retrying.")
      << reply.dump();
  // A mark typed after the refusal reaches each terminal behind whatever the
  // refused request had already posted to it, so once the mark has arrived
  // the terminal has caught up: the target holds a beginning of the text,
  // and the other window got nothing but its mark.
  for (const char* title : {"Thief", "Target"}) {
    Json marked = input(select(title), {{"kind", "text"}, {"text", "#"}});
    ASSERT_TRUE(posted(marked)) << title << ": " << marked.dump();
  }
  ASSERT_TRUE(waitUntil([&] { return readFile(file("target")).ends_with("#"); }, 60s)) << "the mark never reached the target";
  std::string arrived = readFile(file("target"));
  arrived.pop_back();
  EXPECT_GT(arrived.size(), 0u);
  EXPECT_LT(arrived.size(), text.size());
  EXPECT_TRUE(text.compare(0, arrived.size(), arrived) == 0) << arrived.size();
  EXPECT_EQ(waitForContent(file("thief"), "#", 20s), "#");
}

TEST_F(InputEndToEnd, FocusTakenBetweenRequestsIsTakenBackByTheNext) {
  terminal("Mine", "exec cat > '" + file("mine").string() + "'");
  terminal("Other", "exec cat > '" + file("other").string() + "'");
  std::string generation = select("Mine");
  const unsigned long other = display_.waitForWindow("Other", 30s);
  Json reply = input(generation, {{"kind", "text"}, {"text", "one "}});
  EXPECT_TRUE(posted(reply)) << reply.dump();
  // Another window takes the focus right after the request; the next request
  // is a new piece of work and brings the selected window forward again.
  display_.run("xdotool windowactivate --sync " + std::to_string(other));
  reply = input(generation, {{"kind", "text"}, {"text", "two"}});
  EXPECT_TRUE(posted(reply)) << reply.dump();
  EXPECT_EQ(waitForContent(file("mine"), "one two", 20s), "one two");
  EXPECT_EQ(readFile(file("other")), "");
}

// Where a point of the selected terminal is covered by an always-on-top
// window, neither a click nor a scroll is sent: the covering window sees no
// button, the terminal reports nothing, and the reply says no input went.
TEST_F(InputEndToEnd, CoveredPointIsRefusedAndTheCoveringWindowSeesNothing) {
  terminal("Underneath", "exec cat > '" + file("mouse").string() + "'", mouseReporting);
  TestClient client(display_);
  const Window terminalWindow = display_.waitForWindow("Underneath", 30s);
  const TestClient::Area below = client.area(terminalWindow);
  Window cover = client.create(TestClient::titled("Cover").size(120, 120).at(below.x + 100, below.y + 80).alwaysOnTop());
  ASSERT_TRUE(waitUntil([&] { return client.managed(cover, true); }));
  std::string generation = select("Underneath");
  const TestClient::Area over = client.area(cover);
  const double x = (over.x + over.width / 2.0 - below.x) / below.width;
  const double y = (over.y + over.height / 2.0 - below.y) / below.height;
  ASSERT_GT(x, 0);
  ASSERT_LT(x, 1);
  ASSERT_GT(y, 0);
  ASSERT_LT(y, 1);
  for (const Json& request : {Json{{"kind", "click"}, {"x", x}, {"y", y}},
                              Json{{"kind", "scroll"}, {"x", x}, {"y", y}, {"delta", 120}}}) {
    Json reply = input(generation, request);
    EXPECT_EQ(reply.value("error", ""), "Window focus changed; no input was sent.") << reply.dump();
  }
  // A point the cover leaves free still gets its click; once the terminal
  // reports it, anything sent before would have arrived too.
  EXPECT_TRUE(posted(input(generation, {{"kind", "click"}, {"x", 0.02}, {"y", 0.02}})));
  std::string reports = waitForContent(file("mouse"), std::string(12, ' '), 20s);
  ASSERT_EQ(reports.size(), 12u) << ::testing::PrintToString(reports);
  EXPECT_EQ(reports.substr(0, 4), "\x1b[M ");
  EXPECT_LE(reports[4] - 32, 3);  // the first columns
  EXPECT_TRUE(client.buttonEvents(cover).empty());
}

// A window of the test's own records the exact pixel of every button event:
// a fraction of 1 is the last pixel inside, 0 the first, and each click is a
// press and a release together.
TEST_F(InputEndToEnd, FractionsOfOneHitTheLastPixelInside) {
  TestClient client(display_);
  Window target = client.create(TestClient::titled("Corners").size(301, 201).at(200, 150));
  ASSERT_TRUE(waitUntil([&] { return client.managed(target, true); }));
  std::string generation = select("Corners");
  struct Case {
    double x, y;
    int pixelX, pixelY;
  };
  const Case cases[] = {{1, 1, 300, 200}, {0, 0, 0, 0}, {0.5, 0.5, 150, 100}, {1, 0, 300, 0}, {0.999, 0.999, 300, 200}};
  std::size_t seen = 0;
  for (const auto& c : cases) {
    Json reply = input(generation, {{"kind", "click"}, {"x", c.x}, {"y", c.y}});
    ASSERT_TRUE(posted(reply)) << reply.dump();
    std::vector<XButtonEvent> events;
    ASSERT_TRUE(waitUntil([&] {
      events = client.buttonEvents(target);
      return events.size() >= seen + 2;
    }, 20s)) << c.x << "," << c.y;
    ASSERT_EQ(events.size(), seen + 2);
    for (std::size_t i = seen; i < seen + 2; ++i) {
      EXPECT_EQ(events[i].type, i == seen ? ButtonPress : ButtonRelease);
      EXPECT_EQ(events[i].button, 1u);
      EXPECT_EQ(events[i].x, c.pixelX) << c.x;
      EXPECT_EQ(events[i].y, c.pixelY) << c.y;
    }
    seen = events.size();
  }
}

// A window that reaches past the right edge of the screen: its last
// visible column takes a click, the column just past the edge does not (the
// server would move the pointer back onto the screen and click there).
TEST_F(InputEndToEnd, AClickPastTheScreensEdgeIsRefused) {
  TestClient client(display_);
  Window target = client.create(TestClient::titled("Overhang").size(400, 200).at(1400, 300));
  ASSERT_TRUE(waitUntil([&] { return client.managed(target, true); }));
  TestClient::Area area{};
  // Put (back) where it was asked to be, should the window manager have kept it on the screen.
  ASSERT_TRUE(waitUntil([&] {
    area = client.area(target);
    if (area.x + area.width > 1600) return true;
    display_.run("xdotool windowmove " + std::to_string(target) + " 1400 300");
    return false;
  })) << area.x << "+" << area.width;
  std::string generation = select("Overhang");
  // Fractions that land on the last column of the screen and on the one after it.
  const int lastColumn = 1599 - area.x;
  const double onEdge = (lastColumn + 0.5) / area.width, pastEdge = (lastColumn + 1.5) / area.width;
  Json refused = input(generation, {{"kind", "click"}, {"x", pastEdge}, {"y", 0.5}});
  EXPECT_EQ(refused.value("error", ""), "Window focus changed; no input was sent.") << refused.dump();
  Json clicked = input(generation, {{"kind", "click"}, {"x", onEdge}, {"y", 0.5}});
  ASSERT_TRUE(posted(clicked)) << clicked.dump();
  std::vector<XButtonEvent> events;
  ASSERT_TRUE(waitUntil([&] { return (events = client.buttonEvents(target)).size() >= 2; }, 20s));
  ASSERT_EQ(events.size(), 2u) << "the refused click arrived";
  EXPECT_EQ(events[0].x, lastColumn);
  EXPECT_EQ(events[1].x, lastColumn);
}

// A client with two windows of the same title at the same place, ended with the test.
struct TwinWindows {
  TwinWindows(const std::string& display, const std::string& title);
  ~TwinWindows() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid_t pid;
};

TwinWindows::TwinWindows(const std::string& display, const std::string& title) {
  pid = fork();
  if (pid != 0) return;
  Display* x = XOpenDisplay(display.c_str());
  if (!x) _exit(1);
  Window windows[2];
  for (Window& window : windows) {
    window = XCreateSimpleWindow(x, DefaultRootWindow(x), 100, 100, 400, 300, 0, 0, 0xFFFFFF);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = 100;
    hints.y = 100;
    hints.width = 400;
    hints.height = 300;
    XTextProperty name;
    char* text = const_cast<char*>(title.c_str());
    XStringListToTextProperty(&text, 1, &name);
    XSetWMProperties(x, window, &name, &name, nullptr, 0, &hints, nullptr, nullptr);
    long pid = getpid();
    XChangeProperty(x, window, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
  }
  // A map request that reaches openbox while it is still starting can be
  // lost; ask again until both windows show.
  for (;;) {
    for (Window window : windows) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsUnmapped) XMapWindow(x, window);
    }
    XSync(x, False);
    usleep(500000);
  }
}

TEST_F(InputEndToEnd, TwinWindowsCannotBeTold) {
  TwinWindows twins(display_.name(), "Twins");
  ASSERT_NE(display_.waitForWindow("Twins", 30s), 0u);
  // Both windows are mapped, and the program lists both, before one is selected.
  ASSERT_TRUE(waitUntil([&] {
    std::istringstream found(display_.run("xdotool search --onlyvisible --name '^Twins$' 2>/dev/null"));
    int mapped = 0;
    for (std::string line; std::getline(found, line);) mapped += !line.empty();
    return mapped == 2;
  }, 30s)) << "both twins are mapped";
  ASSERT_TRUE(waitUntil([&] {
    const Json listed = ask({{"operation", "list"}});
    int twins = 0;
    for (const auto& window : listed["result"]["windows"]) twins += window.value("title", "") == "Twins";
    return twins == 2;
  }, 30s)) << "the twins are listed";
  std::string generation = select("Twins");
  ASSERT_FALSE(generation.empty());
  Json reply = input(generation, {{"kind", "text"}, {"text", "x"}});
  EXPECT_EQ(reply.value("error", ""), "The selected window cannot be identified unambiguously for input.") << reply.dump();
}

TEST_F(InputEndToEnd, RefusedRequestsTypeNothing) {
  terminal("Refusals", "exec cat > '" + file("refusals").string() + "'");
  std::string generation = select("Refusals");
  const std::vector<Json> refused = {
      {{"kind", "Text"}, {"text", "kind"}},
      {{"kind", "text"}, {"text", ""}},
      {{"kind", "text"}, {"text", std::string(32769, 'x')}},
      {{"kind", "submit"}, {"text", "carriage\rreturn"}},
      {{"kind", "key"}, {"key", "enter"}},
      {{"kind", "key"}, {"key", "c"}, {"modifiers", {"Command"}}},
      {{"kind", "click"}, {"x", 1.0001}, {"y", 0}},
      {{"kind", "scroll"}, {"x", 0}, {"y", 0}, {"delta", 1201}},
  };
  for (const auto& fields : refused) {
    Json reply = input(generation, fields);
    EXPECT_TRUE(reply.contains("error")) << fields.dump().substr(0, 80) << ": " << reply.dump();
  }
  EXPECT_TRUE(posted(input(generation, {{"kind", "text"}, {"text", "only this"}})));
  EXPECT_EQ(waitForContent(file("refusals"), "only this", 20s), "only this");
}

}  // namespace
}  // namespace kilvra::testing
