// Typing on a display set up like a user's (a pc105 keyboard with a "us,ru"
// layout): window-control borrows only keycodes that hold nothing, gives the
// map back however its run ends, and types exactly the host's text whatever
// the keyboard state is, or nothing.
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "common/output.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"
#include "tests/window-control/e2e/select_by_title.h"

// Xlib last: its macros (None, Status, ...) clash with GoogleTest's names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace kilvra::testing {
namespace {

namespace fs = std::filesystem;

const char* const typingUnknown = "Keyboard delivery outcome is unknown. Inspect the selected window before retrying.";

// Accents, CJK and emoji: none of them is on a "us,ru" map.
const std::string foreignText = "accents àéîõü ñ ß, CJK 日本語の文章, emoji \xF0\x9F\x98\x80\xF0\x9F\x8E\x89 done\n";

// `count` CJK ideographs from U+4E00 + `skip` on, none of them on the map.
std::string ideographs(int count, int skip = 0) {
  std::string text;
  for (char32_t c = 0x4E00 + skip; c < static_cast<char32_t>(0x4E00 + skip + count); ++c) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return text;
}

// More characters than the first two levels of the spare keycodes hold
// (19 keycodes on this map), so that some go to the third and fourth.
const std::string manyForeignText = foreignText + ideographs(40, 500) + "\n";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The rows of a `xmodmap -pke` listing that differ from another one's.
std::string changedRows(const std::string& now, const std::string& before) {
  std::istringstream a(now), b(before);
  std::string changed, left, right;
  while (std::getline(a, left) && std::getline(b, right)) {
    if (left != right) changed += left + "\n";
  }
  return changed;
}

// Whether the root window holds a record of borrowed keycodes.
bool recordPresent(const XvfbDisplay& display) {
  return display.run("xprop -root _KILVRA_BORROWED_KEYS").find('=') != std::string::npos;
}

class KeyboardEndToEnd : public ::testing::Test {
 protected:
  KeyboardEndToEnd() {
    char pattern[] = "/tmp/kilvra-keyboard-XXXXXX";
    folder_ = mkdtemp(pattern);
    int status = -1;
    display_.run("setxkbmap -model pc105 -layout us,ru", &status);
    EXPECT_EQ(status, 0);
    keymap_ = display_.run("xmodmap -pke");
    description_ = display_.run("xkbcomp -xkb $DISPLAY - 2>/dev/null");
    EXPECT_NE(keymap_.find("Cyrillic_ef"), std::string::npos) << "the us,ru map did not load";
  }

  ~KeyboardEndToEnd() override {
    program_.reset();
    fs::remove_all(folder_);
  }

  void start() {
    program_ = std::make_unique<ChildProcess>(std::vector<std::string>{programPath("window-control")},
                                              ChildProcess::Options{{display_.environment()}, {}, ""});
    requests_ = 0;
  }

  fs::path file(const std::string& name) const { return folder_ / name; }

  // An xterm running `cat` into the file named `title`; returns once cat runs.
  void terminal(const std::string& title) {
    const std::string ready = (folder_ / (title + ".ready")).string();
    terminalPid_ = display_.start({"env", "LC_ALL=C.UTF-8", "xterm", "-u8", "-geometry", "80x24+" + std::to_string(20 + 40 * terminals_++) + "+20",
                    "-T", title, "-e", "sh", "-c",
                    "stty -icanon -echo; touch '" + ready + "'; exec cat > '" + file(title).string() + "'"}).pid();
    ASSERT_NE(display_.waitForWindow(title, 30s), 0u) << title;
    ASSERT_TRUE(waitUntil([&] { return fs::exists(ready); }, 30s)) << title;
  }

  Json ask(Json request) {
    request["id"] = std::to_string(++requests_);
    EXPECT_TRUE(program_->writeLine(request.dump()));
    auto line = program_->readLine(120s);
    if (!line) return Json{{"error", "(no reply)"}};
    return Json::parse(*line);
  }

  std::string select(const std::string& title) {
    return selectByTitle([this](Json request) { return ask(std::move(request)); }, title);
  }

  Json input(const std::string& generation, Json fields) {
    fields["operation"] = "input";
    fields["generation"] = generation;
    return ask(fields);
  }

  // Waits until `path` holds at least `size` bytes; what it holds then.
  std::string waitForSize(const fs::path& path, std::size_t size, std::chrono::milliseconds timeout = 60s) {
    waitUntil([&] { return readFile(path).size() >= size; }, timeout);
    return readFile(path);
  }

  // Waits until the map is the one the test began with; the rows that still differ.
  std::string mapRestored(std::chrono::milliseconds timeout = 10s) {
    std::string changed;
    waitUntil([&] { return (changed = changedRows(display_.run("xmodmap -pke"), keymap_)).empty(); }, timeout);
    return changed;
  }

  XvfbDisplay display_;
  fs::path folder_;
  std::string keymap_;
  std::string description_;  // the whole XKB description: key types, groups and actions too
  std::unique_ptr<ChildProcess> program_;
  int requests_ = 0;
  int terminals_ = 0;
  pid_t terminalPid_ = -1;  // the last terminal's xterm
};

bool posted(const Json& reply) { return reply.contains("result") && reply["result"].value("state", "") == "postedToApplication"; }

int refused = 0;
int countRefusal(Display*, XErrorEvent*) {
  ++refused;
  return 0;
}

// A client that holds passive grabs on every key that carries a vendor
// (XF86) symbol, as desktop daemons do, and counts the presses it receives.
// A few of those keys openbox has grabbed already; those count as grabbed.
class GrabbedKeys {
 public:
  explicit GrabbedKeys(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
    XSetErrorHandler(countRefusal);
    int min = 0, max = 0, width = 0;
    XDisplayKeycodes(display_, &min, &max);
    KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &width);
    for (int code = min; code <= max; ++code) {
      bool vendor = false;
      for (int column = 0; column < width; ++column) {
        KeySym keysym = syms[(code - min) * width + column];
        vendor = vendor || (keysym >= 0x10080000 && keysym <= 0x1008FFFF);
      }
      if (!vendor) continue;
      XGrabKey(display_, code, AnyModifier, DefaultRootWindow(display_), True, GrabModeAsync, GrabModeAsync);
      ++grabbed;
    }
    XFree(syms);
    XSync(display_, False);
    watcher_ = std::thread([this] {
      while (!stop_) {
        while (XPending(display_)) {
          XEvent event;
          XNextEvent(display_, &event);
          if (event.type == KeyPress) ++presses;
        }
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  ~GrabbedKeys() {
    stop_ = true;
    watcher_.join();
    XCloseDisplay(display_);
  }

  int grabbed = 0;
  std::atomic<int> presses{0};

 private:
  Display* display_;
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};

TEST_F(KeyboardEndToEnd, ForeignTextNeverPressesAKeyADaemonGrabbed) {
  GrabbedKeys daemon(display_.name());
  ASSERT_GT(daemon.grabbed, 20);
  terminal("Grabs");
  start();
  std::string generation = select("Grabs");
  // A long text needs more bindings than there are spare keycodes.
  std::string text = foreignText;
  for (char32_t c = 0x4E00; c < 0x4E00 + 120; ++c) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  Json reply = input(generation, {{"kind", "text"}, {"text", text}});
  EXPECT_TRUE(posted(reply)) << reply.dump();
  EXPECT_EQ(waitForSize(file("Grabs"), text.size()), text);
  EXPECT_EQ(daemon.presses, 0);
  program_->closeInput();
  EXPECT_EQ(program_->wait(), 0);
  EXPECT_EQ(program_->errorOutput(), "");
}

TEST_F(KeyboardEndToEnd, EveryEndingGivesTheMapBack) {
  terminal("Endings");
  std::string expected;
  const std::vector<std::pair<std::string, std::function<void(ChildProcess&)>>> endings = {
      {"end of input", [](ChildProcess& program) { program.closeInput(); }},
      {"SIGTERM", [](ChildProcess& program) { program.signal(SIGTERM); }},
      {"SIGINT", [](ChildProcess& program) { program.signal(SIGINT); }},
      {"SIGHUP", [](ChildProcess& program) { program.signal(SIGHUP); }},
      {"host closed its end",
       [](ChildProcess& program) {
         program.closeOutput();
         program.writeLine(R"({"id":"last","operation":"permissions"})");
       }},
  };
  for (const auto& [name, end] : endings) {
    SCOPED_TRACE(name);
    start();
    std::string generation = select("Endings");
    Json reply = input(generation, {{"kind", "text"}, {"text", manyForeignText}});
    EXPECT_TRUE(posted(reply)) << reply.dump();
    expected += manyForeignText;
    // Ended at once, long before idle bindings would go back by themselves.
    end(*program_);
    EXPECT_EQ(program_->wait(), 0);
    EXPECT_EQ(program_->errorOutput(), "");
    EXPECT_EQ(changedRows(display_.run("xmodmap -pke"), keymap_), "");
    EXPECT_TRUE(display_.run("xkbcomp -xkb $DISPLAY - 2>/dev/null") == description_);
    EXPECT_FALSE(recordPresent(display_));
  }
  EXPECT_EQ(waitForSize(file("Endings"), expected.size()), expected);
}

TEST_F(KeyboardEndToEnd, IdleBindingsGoBackWhileTheProgramRuns) {
  terminal("Idle");
  start();
  std::string generation = select("Idle");
  EXPECT_TRUE(posted(input(generation, {{"kind", "text"}, {"text", foreignText}})));
  EXPECT_EQ(mapRestored(), "");
  EXPECT_EQ(program_->wait(0ms), std::nullopt) << "still running";
  EXPECT_EQ(waitForSize(file("Idle"), foreignText.size()), foreignText);
}

TEST_F(KeyboardEndToEnd, TheNextStartRepairsWhatAKilledRunLeft) {
  terminal("Killed");
  start();
  std::string generation = select("Killed");
  std::string text;
  for (char32_t c = 0x4E00; text.size() < 6000; ++c) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  ASSERT_TRUE(program_->writeLine(Json{{"id", "1"}, {"operation", "input"}, {"generation", generation},
                                       {"kind", "text"}, {"text", text}}.dump()));
  ASSERT_TRUE(waitUntil([&] { return !readFile(file("Killed")).empty(); }, 60s));
  program_->signal(SIGKILL);
  program_->wait();
  EXPECT_NE(changedRows(display_.run("xmodmap -pke"), keymap_), "") << "killed with no binding in place";
  EXPECT_TRUE(recordPresent(display_));

  // A run of another process meanwhile leaves the dead one's keycodes alone
  // until it starts; then it puts them back without being asked anything.
  start();
  EXPECT_EQ(mapRestored(), "");
  EXPECT_FALSE(recordPresent(display_));
  program_->closeInput();
  EXPECT_EQ(program_->wait(), 0);
}

// This test process stands in for other window-control runs: it binds two
// spare keycodes itself and records them on the root window the way a run
// does, one for itself (running) and one for a run that has ended.
TEST_F(KeyboardEndToEnd, AnotherRunsLiveBindingIsLeftAloneAndAnEndedRunsIsRepaired) {
  std::vector<int> empty;
  std::istringstream rows(keymap_);
  for (std::string line; std::getline(rows, line);) {
    if (line.back() == '=') empty.push_back(std::stoi(line.substr(8)));
  }
  ASSERT_GE(empty.size(), 4u);
  const int live = empty[1], ended = empty[2];
  display_.run("xmodmap -e 'keycode " + std::to_string(live) + " = U2603 U2603' -e 'keycode " + std::to_string(ended) +
               " = U2604 U2604'");
  std::string boot;
  std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot);
  std::string stat;
  std::getline(std::ifstream("/proc/self/stat"), stat);
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field, startTicks;
  for (int index = 3; fields >> field; ++index) {
    if (index == 22) startTicks = field;
  }
  const std::string pid = std::to_string(getpid());
  const std::string liveLine = boot + " " + pid + " " + startTicks + " " + std::to_string(live) + " 0,0,0,0";
  // The same process id with another start time: a run that ended and whose id was reused.
  const std::string endedLine = boot + " " + pid + " 1 " + std::to_string(ended) + " 0,0,0,0";
  {
    Display* x = XOpenDisplay(display_.name().c_str());
    ASSERT_NE(x, nullptr);
    const std::string record = liveLine + "\n" + endedLine + "\n";
    XChangeProperty(x, DefaultRootWindow(x), XInternAtom(x, "_KILVRA_BORROWED_KEYS", False), XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(record.data()), static_cast<int>(record.size()));
    XCloseDisplay(x);
  }
  auto row = [&](int code) {
    std::string listing = display_.run("xmodmap -pke");
    std::istringstream lines(listing);
    const std::string prefix = "keycode " + std::string(code < 100 ? " " : "") + std::to_string(code) + " =";
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(prefix, 0) == 0) return line;
    }
    return std::string();
  };
  const std::string liveRow = row(live);
  ASSERT_NE(liveRow.find("U2603"), std::string::npos) << liveRow;

  terminal("Shared");
  start();
  // Started without a request, the program has repaired the ended run's keycode.
  EXPECT_TRUE(waitUntil([&] { return row(ended).back() == '='; })) << row(ended);
  std::string generation = select("Shared");
  std::string text;
  for (char32_t c = 0x4E00; text.size() < 600; ++c) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  Json reply = input(generation, {{"kind", "text"}, {"text", text + "\u2603"}});
  EXPECT_TRUE(posted(reply)) << reply.dump();
  EXPECT_EQ(row(live), liveRow);
  program_->closeInput();
  EXPECT_EQ(program_->wait(), 0);
  EXPECT_EQ(waitForSize(file("Shared"), text.size() + 3), text + "\u2603");
  EXPECT_EQ(row(live), liveRow);
  EXPECT_EQ(display_.run("xprop -root _KILVRA_BORROWED_KEYS"), "_KILVRA_BORROWED_KEYS(STRING) = \"" + liveLine + "\\n\"\n");
}

// A client translates a key with the map it holds when it reads the event.
// A terminal that reads nothing for a while (stopped here; a busy machine
// does the same) must still get every character of a text that needs more
// rounds of bindings than there are slots, however long it takes to read.
TEST_F(KeyboardEndToEnd, AClientThatReadsLateStillGetsEveryCharacter) {
  terminal("Late");
  const pid_t xterm = terminalPid_;
  start();
  std::string generation = select("Late");
  const std::string text = ideographs(200, 900) + "\n";
  ASSERT_EQ(kill(xterm, SIGSTOP), 0);
  ASSERT_TRUE(program_->writeLine(Json{{"id", "late"}, {"operation", "input"}, {"generation", generation},
                                       {"kind", "text"}, {"text", text}}.dump()));
  // The first round is bound and typed; the terminal reads none of it for
  // far longer than a fixed hold would wait.
  EXPECT_TRUE(waitUntil([&] { return recordPresent(display_); }, 30s));
  std::this_thread::sleep_for(700ms);
  ASSERT_EQ(kill(xterm, SIGCONT), 0);
  auto line = program_->readLine(60s);
  ASSERT_TRUE(line);
  EXPECT_TRUE(posted(Json::parse(*line))) << *line;
  EXPECT_EQ(waitForSize(file("Late"), text.size()), text);
  program_->closeInput();
  EXPECT_EQ(program_->wait(), 0);
}

// The keyboard state a user may leave behind, set by the test through its
// own connection, and put back afterwards.
struct KeyboardStateCase {
  std::string name;
  std::function<void(Display*)> set;
  std::function<void(Display*)> clear;
  bool typesExactly;  // otherwise the request fails and types nothing
};

TEST_F(KeyboardEndToEnd, TextArrivesExactlyOrNotAtAllUnderAnyKeyboardState) {
  Display* x = XOpenDisplay(display_.name().c_str());
  ASSERT_NE(x, nullptr);
  const KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
  const std::vector<KeyboardStateCase> cases = {
      {"Caps Lock", [](Display* d) { XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask); },
       [](Display* d) { XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0); }, true},
      {"Num Lock", [](Display* d) { XkbLockModifiers(d, XkbUseCoreKbd, Mod2Mask, Mod2Mask); },
       [](Display* d) { XkbLockModifiers(d, XkbUseCoreKbd, Mod2Mask, 0); }, true},
      {"group 2", [](Display* d) { XkbLockGroup(d, XkbUseCoreKbd, 1); },
       [](Display* d) { XkbLockGroup(d, XkbUseCoreKbd, 0); }, true},
      {"Shift held", [&](Display* d) { XTestFakeKeyEvent(d, shift, True, CurrentTime); },
       [&](Display* d) { XTestFakeKeyEvent(d, shift, False, CurrentTime); }, false},
  };
  // With more characters to bind than two levels of the spare keycodes
  // hold, some are typed with the level-three key.
  const std::string text = "ls -la ~/abc ABC 123 !@# [{]} é É ы 中 \xF0\x9F\x98\x80 " + ideographs(40, 700) + "\ttab\n";
  start();
  for (const auto& state : cases) {
    SCOPED_TRACE(state.name);
    const std::string title = "State" + std::to_string(terminals_);
    terminal(title);
    std::string generation = select(title);
    XkbStateRec before{};
    state.set(x);
    XSync(x, False);
    XkbGetState(x, XkbUseCoreKbd, &before);
    Json typed = input(generation, {{"kind", "text"}, {"text", text}});
    Json key = input(generation, {{"kind", "key"}, {"key", "a"}});
    XkbStateRec after{};
    XkbGetState(x, XkbUseCoreKbd, &after);
    EXPECT_EQ(after.locked_mods, before.locked_mods);
    EXPECT_EQ(after.locked_group, before.locked_group);
    EXPECT_EQ(after.base_mods, before.base_mods);
    state.clear(x);
    XSync(x, False);
    // A marker typed in the plain state shows that nothing else is still on its way.
    EXPECT_TRUE(posted(input(generation, {{"kind", "text"}, {"text", "|"}})));
    if (state.typesExactly) {
      EXPECT_TRUE(posted(typed)) << typed.dump();
      EXPECT_TRUE(posted(key)) << key.dump();
      EXPECT_EQ(waitForSize(file(title), text.size() + 2), text + "a|");
    } else {
      EXPECT_EQ(typed.value("error", ""), typingUnknown) << typed.dump();
      EXPECT_EQ(key.value("error", ""), "Could not create a keyboard event.") << key.dump();
      EXPECT_EQ(waitForSize(file(title), 1), "|");
    }
  }
  XCloseDisplay(x);
  program_->closeInput();
  EXPECT_EQ(program_->wait(), 0);
  EXPECT_EQ(changedRows(display_.run("xmodmap -pke"), keymap_), "");
}

// A user who switches to a German layout between two requests swaps y and
// z and moves "@" to a third level; the next request types with that map.
TEST_F(KeyboardEndToEnd, AMapChangedBetweenRequestsIsTheOneTypedWith) {
  terminal("Layouts");
  start();
  std::string generation = select("Layouts");
  EXPECT_TRUE(posted(input(generation, {{"kind", "text"}, {"text", "yz@ "}})));
  EXPECT_EQ(waitForSize(file("Layouts"), 4), "yz@ ");
  int status = -1;
  display_.run("setxkbmap -model pc105 -layout de", &status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(posted(input(generation, {{"kind", "text"}, {"text", "yz@ é"}})));
  EXPECT_TRUE(posted(input(generation, {{"kind", "key"}, {"key", "z"}, {"modifiers", {"shift"}}})));
  EXPECT_EQ(waitForSize(file("Layouts"), 11), "yz@ yz@ \u00e9Z");
  program_->closeInput();
  EXPECT_EQ(program_->wait(), 0);
}

TEST_F(KeyboardEndToEnd, AModifierTheMapLacksFailsTheKey) {
  // No Super key left in the map at all.
  std::string clear = "xmodmap -e 'clear mod4'";
  std::istringstream rows(keymap_);
  for (std::string line; std::getline(rows, line);) {
    if (line.find("Super_") == std::string::npos) continue;
    clear += " -e '" + line.substr(0, line.find('=')) + "='";
  }
  display_.run(clear);
  ASSERT_EQ(display_.run("xmodmap -pke").find("Super_"), std::string::npos);
  terminal("Command");
  start();
  std::string generation = select("Command");
  Json reply = input(generation, {{"kind", "key"}, {"key", "c"}, {"modifiers", {"command"}}});
  EXPECT_EQ(reply.value("error", ""), "Could not create a keyboard event.") << reply.dump();
  EXPECT_TRUE(posted(input(generation, {{"kind", "key"}, {"key", "c"}, {"modifiers", {"shift"}}})));
  EXPECT_TRUE(posted(input(generation, {{"kind", "text"}, {"text", "|"}})));
  EXPECT_EQ(waitForSize(file("Command"), 2), "C|");
  program_->closeInput();
  EXPECT_EQ(program_->wait(), 0);
}

}  // namespace
}  // namespace kilvra::testing
