// Typing on a display set up like a user's (a pc105 keyboard with a "us,ru"
// layout): window-control borrows only keycodes that hold nothing, gives the
// map back however its run ends, and types exactly the host's text whatever
// the keyboard state is, or nothing.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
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

// This machine's boot id, which records name their owners by.
std::string thisBoot() {
  std::string boot;
  std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot);
  return boot;
}

// A keycode's row as the server lists it, and as a record writes it.
std::vector<unsigned long> rowOf(const XvfbDisplay& display, int code) {
  Display* x = XOpenDisplay(display.name().c_str());
  if (!x) return {};
  int width = 0;
  KeySym* syms = XGetKeyboardMapping(x, static_cast<KeyCode>(code), 1, &width);
  std::vector<unsigned long> row(syms, syms + (syms ? width : 0));
  if (syms) XFree(syms);
  XCloseDisplay(x);
  return row;
}

std::string hexRow(const std::vector<unsigned long>& row) {
  std::string text;
  for (unsigned long keysym : row) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lx", keysym);
    text += (text.empty() ? "" : ",") + std::string(digits);
  }
  return text;
}

// Writes `record` as the root window's record of borrowed keycodes, as any client may.
void plantRecord(const XvfbDisplay& display, const std::string& record) {
  Display* x = XOpenDisplay(display.name().c_str());
  ASSERT_NE(x, nullptr);
  XChangeProperty(x, DefaultRootWindow(x), XInternAtom(x, "_KILVRA_BORROWED_KEYS", False), XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(record.data()), static_cast<int>(record.size()));
  XCloseDisplay(x);
}

// The keycodes whose `xmodmap -pke` row holds nothing.
std::vector<int> emptyKeycodes(const std::string& listing) {
  std::vector<int> empty;
  std::istringstream rows(listing);
  for (std::string line; std::getline(rows, line);) {
    if (!line.empty() && line.back() == '=') empty.push_back(std::stoi(line.substr(8)));
  }
  return empty;
}

// A keycode's line in an `xmodmap -pke` listing.
std::string lineOf(const std::string& listing, int code) {
  std::istringstream lines(listing);
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "keycode %3d =", code);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return "";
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
  const std::string liveLine = boot + " " + pid + " " + startTicks + " " + std::to_string(live) + " 0,0,0,0 " +
                               hexRow(rowOf(display_, live));
  // The same process id with another start time: a run that ended and whose id was reused.
  const std::string endedLine = boot + " " + pid + " 1 " + std::to_string(ended) + " 0,0,0,0 " + hexRow(rowOf(display_, ended));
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
      {"Shift latched", [](Display* d) { XkbLatchModifiers(d, XkbUseCoreKbd, ShiftMask, ShiftMask); },
       [](Display* d) { XkbLatchModifiers(d, XkbUseCoreKbd, ShiftMask, 0); }, false},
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
    EXPECT_EQ(after.latched_mods, before.latched_mods);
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

// A terminal that stops reading for five seconds in the middle of a text
// that needs many rounds of bindings: the keycodes it has not read are
// never bound anew under it, so either the whole text arrives and is
// reported posted, or the reply says the outcome is unknown and what
// arrived is a beginning of the text with no other character in it.
TEST_F(KeyboardEndToEnd, ATargetThatStopsReadingNeverGetsAnotherCharacter) {
  terminal("Stopped");
  const pid_t xterm = terminalPid_;
  start();
  std::string generation = select("Stopped");
  const std::string text = ideographs(300, 2000);
  ASSERT_TRUE(program_->writeLine(Json{{"id", "stopped"}, {"operation", "input"}, {"generation", generation},
                                       {"kind", "text"}, {"text", text}}.dump()));
  ASSERT_TRUE(waitUntil([&] { return !readFile(file("Stopped")).empty(); }, 30s));
  ASSERT_EQ(kill(xterm, SIGSTOP), 0);
  std::this_thread::sleep_for(5s);  // the stop itself, not a wait for a result
  ASSERT_EQ(kill(xterm, SIGCONT), 0);
  auto line = program_->readLine(60s);
  ASSERT_TRUE(line);
  Json reply = Json::parse(*line);
  // A mark typed afterwards reaches the terminal behind everything sent before it.
  ASSERT_TRUE(posted(input(generation, {{"kind", "text"}, {"text", "|"}})));
  ASSERT_TRUE(waitUntil([&] { return readFile(file("Stopped")).ends_with("|"); }, 60s));
  std::string arrived = readFile(file("Stopped"));
  arrived.pop_back();
  if (posted(reply)) {
    EXPECT_EQ(arrived, text);
  } else {
    EXPECT_EQ(reply.value("error", ""), typingUnknown) << reply.dump();
    EXPECT_LT(arrived.size(), text.size());
    EXPECT_EQ(arrived, text.substr(0, arrived.size())) << "a character the host did not send arrived";
  }
  EXPECT_EQ(mapRestored(), "");
  program_->closeInput();
  EXPECT_EQ(program_->wait(), 0);
  EXPECT_FALSE(recordPresent(display_));
}

// The user switches to a German layout while a long text is typed into a
// terminal that is not reading at that moment. Strokes typed with the old
// map would be read with the new one, so the request stops and says the
// outcome is unknown (or, had it finished before, the text is exact); and
// the map afterwards is exactly the German one the user chose.
TEST_F(KeyboardEndToEnd, ALayoutSwitchWhileTypingEndsTheRequestHonestly) {
  terminal("Switch");
  const pid_t xterm = terminalPid_;
  start();
  std::string generation = select("Switch");
  std::string text;
  while (text.size() < 30000) text += "]}|~ yz@ \u00e4\u00f6\u00fc\u00df \u00e9 \u4e2d ";
  ASSERT_TRUE(program_->writeLine(Json{{"id", "switch"}, {"operation", "input"}, {"generation", generation},
                                       {"kind", "text"}, {"text", text}}.dump()));
  ASSERT_TRUE(waitUntil([&] { return !readFile(file("Switch")).empty(); }, 30s));
  ASSERT_EQ(kill(xterm, SIGSTOP), 0);
  int status = -1;
  display_.run("setxkbmap -model pc105 -layout de", &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(kill(xterm, SIGCONT), 0);
  auto line = program_->readLine(60s);
  ASSERT_TRUE(line);
  Json reply = Json::parse(*line);
  if (posted(reply)) {
    EXPECT_EQ(waitForSize(file("Switch"), text.size()), text);
  } else {
    EXPECT_EQ(reply.value("error", ""), typingUnknown) << reply.dump();
  }
  program_->closeInput();
  EXPECT_EQ(program_->wait(), 0);
  EXPECT_FALSE(recordPresent(display_));
  // Loading the German map again changes nothing: it is the one in place.
  const std::string after = display_.run("xmodmap -pke");
  ASSERT_NE(after.find("adiaeresis"), std::string::npos);
  display_.run("setxkbmap -model pc105 -layout de", &status);
  EXPECT_EQ(changedRows(after, display_.run("xmodmap -pke")), "");
}

// Any client can write the record of borrowed keycodes. Lines that lie or
// are damaged, and the true record of a run that ended before the user
// changed layouts, never blank or change a key the user has; only a binding
// an ended run really left in place is given back.
TEST_F(KeyboardEndToEnd, APlantedRecordNeverTakesAKeyFromTheUser) {
  const std::string boot = thisBoot();
  const std::string pid = std::to_string(getpid());
  // Owners that have ended: this process's id with start times it never had.
  auto ended = [&](int run) { return boot + " " + pid + " " + std::to_string(run) + " "; };
  const std::vector<int> spare = emptyKeycodes(keymap_);
  ASSERT_GE(spare.size(), 4u);
  // A run bound two spare keycodes and ended; then the user switched to a Japanese map.
  // Keycodes 97 and 132 hold nothing on this map and keys of the Japanese one.
  auto spareOr = [&](int code, int other) { return std::count(spare.begin(), spare.end(), code) ? code : other; };
  const int stale1 = spareOr(97, spare[0]), stale2 = spareOr(132, spare.back());
  display_.run("xmodmap -e 'keycode " + std::to_string(stale1) + " = U4E2D U4E2D' -e 'keycode " +
               std::to_string(stale2) + " = U4E2E U4E2E'");
  std::string record = ended(1) + std::to_string(stale1) + " 0,0,0,0 " + hexRow(rowOf(display_, stale1)) + "\n" +
                       ended(1) + std::to_string(stale2) + " 0,0,0,0 " + hexRow(rowOf(display_, stale2)) + "\n";
  int status = -1;
  display_.run("setxkbmap -model pc105 -layout jp", &status);
  ASSERT_EQ(status, 0);
  // And another ended run left a binding that is still in place.
  const std::string japanese = display_.run("xmodmap -pke");
  const std::vector<int> spareNow = emptyKeycodes(japanese);
  ASSERT_FALSE(spareNow.empty());
  const int left = spareNow.front();
  display_.run("xmodmap -e 'keycode " + std::to_string(left) + " = U2604 U2604'");
  record += ended(2) + std::to_string(left) + " 0,0,0,0 " + hexRow(rowOf(display_, left)) + "\n";
  const std::string user = display_.run("xmodmap -pke");
  ASSERT_NE(lineOf(user, left).find("U2604"), std::string::npos);
  // Lines that name the user's keys: with empty rows, as the old five fields,
  // for every keycode, with a value that is no keysym, with a row the key
  // does not hold, and claiming a key that had symbols before.
  const std::string a = std::to_string(38), shift = std::to_string(50);
  record += ended(3) + a + " 0,0,0,0\n" + ended(3) + shift + " 0\n" + ended(4) + "255 ffffffff,0\n";
  for (int code = 9; code <= 255; ++code) record += ended(5) + std::to_string(code) + " 0,0\n";
  record += ended(6) + a + " 0,0,0,0 0,0,0,0\n" + ended(6) + shift + " 0,0,0,0 1004e2d,0,1004e2d\n" + ended(6) +
            "255 0,0,0,0 ffffffff\n" + ended(7) + a + " 61 " + hexRow(rowOf(display_, 38)) + "\n";
  plantRecord(display_, record);

  terminal("Planted");
  start();
  // Started without a request, the program has given back the binding left in place.
  EXPECT_TRUE(waitUntil([&] { return lineOf(display_.run("xmodmap -pke"), left).back() == '='; }))
      << lineOf(display_.run("xmodmap -pke"), left);
  std::string generation = select("Planted");
  Json reply = input(generation, {{"kind", "text"}, {"text", foreignText}});
  EXPECT_TRUE(posted(reply)) << reply.dump();
  EXPECT_EQ(waitForSize(file("Planted"), foreignText.size()), foreignText);
  program_->closeInput();
  EXPECT_EQ(program_->wait(), 0);
  const std::string now = display_.run("xmodmap -pke");
  std::string expected = user;
  expected.replace(expected.find(lineOf(user, left)), lineOf(user, left).size(), lineOf(japanese, left));
  EXPECT_EQ(changedRows(now, expected), "");
  EXPECT_FALSE(recordPresent(display_));
}

// SIGTERM, SIGINT or SIGHUP in the middle of a long text: typing stops,
// the map is given back and the record removed before the process ends,
// which it must within two seconds (past them it ends without giving back).
TEST_F(KeyboardEndToEnd, ASignalWhileTextIsTypedGivesTheMapBack) {
  terminal("Signalled");
  const std::string text = ideographs(3000, 4000);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    const std::size_t before = readFile(file("Signalled")).size();
    start();
    std::string generation = select("Signalled");
    ASSERT_TRUE(program_->writeLine(Json{{"id", "long"}, {"operation", "input"}, {"generation", generation},
                                         {"kind", "text"}, {"text", text}}.dump()));
    ASSERT_TRUE(waitUntil([&] { return readFile(file("Signalled")).size() > before; }, 30s));
    program_->signal(number);
    EXPECT_EQ(program_->wait(10s), 0);
    EXPECT_EQ(program_->errorOutput(), "");
    EXPECT_EQ(changedRows(display_.run("xmodmap -pke"), keymap_), "");
    EXPECT_FALSE(recordPresent(display_));
    EXPECT_LT(readFile(file("Signalled")).size() - before, text.size()) << "the text was typed to its end";
  }
}

}  // namespace
}  // namespace kilvra::testing
