// The bus side of running the KWin script, against a private D-Bus daemon
// and a stand-in for KWin's scripting object: only KWin's own connection
// may answer, and only with the token of the run in progress.
#include "window-control/kde/kwin_bus.h"

#include "window-control/kde/catalogue.h"
#include "window-control/kde/desktop.h"
#include "window-control/kde/screenshot.h"
#include "window-control/kde/session.h"
#include "window-control/logic/permissions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/manual_scheduler.h"

namespace kilvra::windowcontrol {
namespace {

using kilvra::testing::ChildProcess;

// Plays KWin's scripting: loadScript remembers the file, run starts the
// script as KWin would, from the connection that owns org.kde.KWin: it
// calls Await with the prelude's token and, for each task in a reply,
// answers it through `answer` in its next Await. A script that is unloaded,
// or whose call failed, asks no more (KWin calls no callback for an error).
class FakeKWin {
 public:
  // The answer to one task; may make other calls first (from KWin's own
  // connection or from `interloper`). A null answer is never sent: the
  // script goes quiet.
  using Answer = std::function<Json(sd_bus* own, sd_bus* interloper, const Json& prelude, const Json& task)>;

  // `scriptObject`: where a loaded script is served, "/0" on KWin 5 and
  // "/Scripting/Script0" on KWin 6.
  // `screenshotError`: when set, the connection also serves ScreenShot2
  // under its own name, as KWin does while its screenshot effect is loaded,
  // and answers every CaptureWindow with that error.
  explicit FakeKWin(Answer answer, const char* scriptObject = "/0", const char* screenshotError = nullptr)
      : answer_(std::move(answer)), screenshotError_(screenshotError ? screenshotError : "") {
    sd_bus_open_user(&kwin_);
    sd_bus_open_user(&interloper_);
    sd_bus_add_object_vtable(kwin_, nullptr, "/Scripting", "org.kde.kwin.Scripting", scripting, this);
    sd_bus_add_object_vtable(kwin_, nullptr, scriptObject, "org.kde.kwin.Script", script, this);
    sd_bus_request_name(kwin_, "org.kde.KWin", 0);
    if (screenshotError) {
      sd_bus_add_object_vtable(kwin_, nullptr, "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", screenshot,
                               this);
      sd_bus_request_name(kwin_, "org.kde.KWin.ScreenShot2", 0);
    }
    thread_ = std::thread([this] {
      while (!stop_) {
        if (sd_bus_process(kwin_, nullptr) > 0) continue;
        sd_bus_wait(kwin_, 20'000);
      }
    });
  }
  ~FakeKWin() {
    stop_ = true;
    thread_.join();
    // Given up in a call the daemon answers, so that the name is gone for
    // everyone once the fake is.
    sd_bus_release_name(kwin_, "org.kde.KWin");
    if (!screenshotError_.empty()) sd_bus_release_name(kwin_, "org.kde.KWin.ScreenShot2");
    sd_bus_flush_close_unref(kwin_);
    sd_bus_flush_close_unref(interloper_);
  }

  // Waits, bounded, until `condition` holds (it reads the counters below).
  bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::string lastScript;
  std::atomic<int> loads{0};
  std::atomic<int> unloads{0};
  std::atomic<int> runs{0};
  // Replies the script got: tasks, "idle" and "quit", and refused calls.
  std::atomic<int> tasks{0};
  std::atomic<int> idles{0};
  std::atomic<int> quits{0};
  std::atomic<int> refusals{0};
  // While set, the script runs tasks but asks no more after the next answer.
  std::atomic<bool> silentAfterAnswer{false};

 private:
  // The script instance of the last run; an unloaded one asks no more.
  struct Instance {
    FakeKWin* kwin;
    Json prelude;
    int generation;
  };

  static int loadScript(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<FakeKWin*>(data);
    const char* path = nullptr;
    const char* plugin = nullptr;
    sd_bus_message_read(m, "ss", &path, &plugin);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    self->lastScript = text.str();
    ++self->loads;
    return sd_bus_reply_method_return(m, "i", 0);
  }
  static int isLoaded(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "b", 0); }
  static int unload(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<FakeKWin*>(data);
    ++self->unloads;
    ++self->generation_;
    return sd_bus_reply_method_return(m, "b", 1);
  }
  static int run(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<FakeKWin*>(data);
    ++self->runs;
    const std::string& text = self->lastScript;
    const std::string head = "var kilvra = ";
    Json prelude = Json::parse(text.substr(head.size(), text.find(";\n") - head.size()), nullptr, false);
    sd_bus_reply_method_return(m, "");
    self->instances_.push_back(std::make_unique<Instance>(Instance{self, prelude, ++self->generation_}));
    self->ask(self->instances_.back().get(), "");
    return 1;
  }

  // The script's callDBus("Await", token, answer, callback).
  void ask(Instance* instance, const std::string& answer) {
    const Json& prelude = instance->prelude;
    sd_bus_call_method_async(kwin_, nullptr, prelude["service"].get<std::string>().c_str(),
                             prelude["path"].get<std::string>().c_str(),
                             prelude["interface"].get<std::string>().c_str(), "Await", onTask, instance, "ss",
                             prelude["token"].get<std::string>().c_str(), answer.c_str());
  }

  static int onTask(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto* instance = static_cast<Instance*>(data);
    FakeKWin* self = instance->kwin;
    if (instance->generation != self->generation_) return 1;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
      ++self->refusals;
      return 1;
    }
    const char* text = nullptr;
    if (sd_bus_message_read(reply, "s", &text) < 0 || !text) return 1;
    Json task = Json::parse(text, nullptr, false);
    const std::string kind = task.value("task", "");
    if (kind == "quit") {
      ++self->quits;
      return 1;
    }
    if (kind == "idle") {
      ++self->idles;
      self->ask(instance, "");
      return 1;
    }
    Json answer = self->answer_(self->kwin_, self->interloper_, instance->prelude, task);
    if (answer.is_null()) return 1;
    answer["serial"] = task["serial"];
    ++self->tasks;
    self->ask(instance, answer.dump());
    if (self->silentAfterAnswer) ++self->generation_;
    return 1;
  }

  static int capture(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<FakeKWin*>(data);
    return sd_bus_reply_method_errorf(m, self->screenshotError_.c_str(), "KWin's answer");
  }

  static const sd_bus_vtable scripting[];
  static const sd_bus_vtable script[];
  static const sd_bus_vtable screenshot[];

  Answer answer_;
  std::string screenshotError_;
  sd_bus* kwin_ = nullptr;
  sd_bus* interloper_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<int> generation_{0};
  std::vector<std::unique_ptr<Instance>> instances_;
  std::thread thread_;
};

const sd_bus_vtable FakeKWin::scripting[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("loadScript", "ss", "i", FakeKWin::loadScript, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("isScriptLoaded", "s", "b", FakeKWin::isLoaded, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("unloadScript", "s", "b", FakeKWin::unload, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};
const sd_bus_vtable FakeKWin::script[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("run", "", "", FakeKWin::run, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable FakeKWin::screenshot[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("CaptureWindow", "sa{sv}h", "a{sv}", FakeKWin::capture, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// Calls Await as the script would; the error name of the reply, "" when the
// call was taken (and its reply came).
std::string await(sd_bus* from, const Json& prelude, const std::string& token, const std::string& text) {
  sd_bus_error error{};
  int status = sd_bus_call_method(from, prelude["service"].get<std::string>().c_str(),
                                  prelude["path"].get<std::string>().c_str(),
                                  prelude["interface"].get<std::string>().c_str(), "Await", &error, nullptr, "ss",
                                  token.c_str(), text.c_str());
  std::string name = status < 0 && error.name ? error.name : "";
  sd_bus_error_free(&error);
  return name;
}

// The script's answer to a list: no windows, `active` as given.
FakeKWin::Answer activeIs(const std::string& active) {
  return [active](sd_bus*, sd_bus*, const Json&, const Json&) { return Json{{"windows", Json::array()}, {"active", active}}; };
}

class KWinBusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    daemon_ = new ChildProcess({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
                               ChildProcess::Options{});
    auto address = daemon_->readLine();
    ASSERT_TRUE(address);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }
  static ChildProcess* daemon_;
};
ChildProcess* KWinBusTest::daemon_ = nullptr;

TEST_F(KWinBusTest, OnlyKWinsConnectionWithTheScriptsTokenIsHeard) {
  std::string interloperAnswer;
  std::string wrongTokenAnswer;
  FakeKWin kwin([&](sd_bus* own, sd_bus* interloper, const Json& prelude, const Json& task) {
    // The right shape, token and serial, from another connection.
    const std::string forged = Json{{"windows", Json::array()}, {"active", "forged"}, {"serial", task["serial"]}}.dump();
    interloperAnswer = await(interloper, prelude, prelude["token"], forged);
    // KWin's own connection without the script's token.
    const std::string stale = Json{{"windows", Json::array()}, {"active", "stale"}, {"serial", task["serial"]}}.dump();
    wrongTokenAnswer = await(own, prelude, "not-the-token", stale);
    return Json{{"windows", Json::array()}, {"active", "real"}};
  });
  KWinBus bus;
  ASSERT_TRUE(bus.scriptingAvailable());
  auto answer = bus.runScript(Json{{"task", "list"}}, std::chrono::seconds(5));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["active"], "real");
  EXPECT_EQ(answer->count("serial"), 0u);
  EXPECT_EQ(interloperAnswer, "org.freedesktop.DBus.Error.AccessDenied");
  EXPECT_EQ(wrongTokenAnswer, "org.freedesktop.DBus.Error.AccessDenied");
  // The task travels in the reply, not in the script; the script asks.
  EXPECT_EQ(kwin.lastScript.find(R"("task")"), std::string::npos);
  EXPECT_NE(kwin.lastScript.find("\"Await\", kilvra.token"), std::string::npos);
  EXPECT_EQ(kwin.unloads, 0);
}

// One load for the program's life: each question is one reply to the held
// call and one call back; unloading tells the script to stop.
TEST_F(KWinBusTest, TheScriptStaysLoadedAndAnswersEachQuestion) {
  FakeKWin kwin([](sd_bus*, sd_bus*, const Json&, const Json& task) {
    return Json{{"windows", Json::array()}, {"active", task.value("window", "")}};
  });
  auto bus = std::make_unique<KWinBus>();
  for (const char* window : {"a", "b", "c", "d"}) {
    auto answer = bus->runScript(Json{{"task", "activate"}, {"window", window}}, std::chrono::seconds(5));
    ASSERT_TRUE(answer) << window;
    EXPECT_EQ((*answer)["active"], window);
  }
  EXPECT_EQ(kwin.loads, 1);
  EXPECT_EQ(kwin.runs, 1);
  EXPECT_EQ(kwin.tasks, 4);
  bus->unloadScript();
  EXPECT_TRUE(kwin.waitFor([&] { return kwin.quits == 1; }));
  EXPECT_EQ(kwin.unloads, 1);
  // The next question loads it afresh; a bus that goes unloads its script.
  ASSERT_TRUE(bus->runScript(Json{{"task", "list"}}, std::chrono::seconds(5)));
  EXPECT_EQ(kwin.loads, 2);
  bus.reset();
  EXPECT_EQ(kwin.unloads, 2);
}

TEST_F(KWinBusTest, NoAnswerInTimeIsNothingAndTheScriptIsUnloaded) {
  std::atomic<bool> answering{false};
  FakeKWin kwin([&](sd_bus*, sd_bus*, const Json&, const Json&) {
    return answering ? Json{{"windows", Json::array()}, {"active", "here"}} : Json();
  });
  KWinBus bus;
  EXPECT_FALSE(bus.runScript(Json{{"task", "list"}}, std::chrono::milliseconds(200)));
  EXPECT_EQ(kwin.unloads, 1);
  // The next question loads the script afresh.
  answering = true;
  auto answer = bus.runScript(Json{{"task", "list"}}, std::chrono::seconds(5));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["active"], "here");
  EXPECT_EQ(kwin.loads, 2);
}

// The held call is answered "idle" on the main queue's timer before KWin
// would give it up, so the script asks again and stays usable; a script
// that asks no more is unloaded then.
TEST_F(KWinBusTest, TheKeepAliveAnswersTheHeldCallAndDropsASilentScript) {
  kilvra::testing::ManualScheduler mainThread;
  FakeKWin kwin(activeIs("here"));
  KWinBus bus;
  bus.keepAlive(mainThread);
  ASSERT_TRUE(bus.runScript(Json{{"task", "list"}}, std::chrono::seconds(5)));
  mainThread.advance(KWinBus::keepAliveInterval - std::chrono::seconds(1));
  EXPECT_EQ(kwin.idles, 0);
  mainThread.advance(std::chrono::seconds(1));
  ASSERT_TRUE(kwin.waitFor([&] { return kwin.idles == 1; }));
  // The script asked again after "idle": the next timer finds that call.
  mainThread.advance(KWinBus::keepAliveInterval);
  ASSERT_TRUE(kwin.waitFor([&] { return kwin.idles == 2; }));
  auto answer = bus.runScript(Json{{"task", "list"}}, std::chrono::seconds(5));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["active"], "here");
  EXPECT_EQ(kwin.loads, 1);
  EXPECT_EQ(kwin.unloads, 0);

  // The script's call carrying its answer is held and answered "idle" on
  // the next timer; it asks no more, and the timer after finds no call.
  kwin.silentAfterAnswer = true;
  ASSERT_TRUE(bus.runScript(Json{{"task", "list"}}, std::chrono::seconds(5)));
  mainThread.advance(KWinBus::keepAliveInterval);
  EXPECT_EQ(kwin.unloads, 0);
  mainThread.advance(KWinBus::keepAliveInterval);
  EXPECT_EQ(kwin.unloads, 1);
  EXPECT_EQ(mainThread.pendingTimers(), 0u);
  kwin.silentAfterAnswer = false;
  ASSERT_TRUE(bus.runScript(Json{{"task", "list"}}, std::chrono::seconds(5)));
  EXPECT_EQ(kwin.loads, 2);
}

// A question sent ahead (with the session's checks) is answered once: the
// list that takes it gets that answer without asking again; any other
// question asks afresh, so an answer never outlives its request.
TEST_F(KWinBusTest, AQuestionAskedAheadIsTakenOnlyByTheListItWasAskedFor) {
  std::atomic<int> answered{0};
  FakeKWin kwin([&](sd_bus*, sd_bus*, const Json&, const Json&) {
    return Json{{"windows", Json::array()}, {"active", std::to_string(++answered)}};
  });
  KWinBus bus;
  const Json list{{"task", "list"}};
  ASSERT_TRUE(bus.runScript(list, std::chrono::seconds(5)));
  bus.askAhead(list, bus.askKWinOwner());
  auto taken = bus.runScript(list, std::chrono::seconds(5), true);
  ASSERT_TRUE(taken);
  EXPECT_EQ((*taken)["active"], "2");
  EXPECT_EQ(kwin.tasks, 2);
  bus.askAhead(list, bus.askKWinOwner());
  auto fresh = bus.runScript(list, std::chrono::seconds(5));
  ASSERT_TRUE(fresh);
  EXPECT_EQ((*fresh)["active"], "4");
  // Without a loaded script there is nothing to ask ahead: the list asks.
  bus.unloadScript();
  bus.askAhead(list, bus.askKWinOwner());
  auto loaded = bus.runScript(list, std::chrono::seconds(5), true);
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)["active"], "5");
  EXPECT_EQ(kwin.loads, 2);
}

// The processes of the last list are read while KWin answers the next one
// asked ahead; what was read serves only that request: a process that has
// ended since is not reported from it by a later question.
TEST_F(KWinBusTest, ProcessesReadAheadServeOnlyTheirOwnRequest) {
  auto child = std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sleep", "30"}, ChildProcess::Options{});
  const int pid = child->pid();
  FakeKWin kwin([pid](sd_bus*, sd_bus*, const Json&, const Json&) {
    Json window{{"id", "{w}"}, {"pid", pid}, {"title", "t"}, {"x", 0}, {"y", 0}, {"width", 100}, {"height", 100},
                {"normal", true}};
    return Json{{"windows", Json::array({window})}, {"active", ""}};
  });
  KdeDesktop desktop;
  KdeSession session(desktop);
  KdeCatalogue catalogue(desktop);
  session.screenAccess();
  auto listed = catalogue.shareableWindows();
  ASSERT_TRUE(listed);
  auto owners = catalogue.owningApplications(listed.value());
  ASSERT_EQ(owners.size(), 1u);
  ASSERT_TRUE(owners[0]);
  EXPECT_TRUE(owners[0]->launchDate);
  // Read ahead while the list is asked, then the process ends.
  session.screenAccess();
  child.reset();
  EXPECT_TRUE(catalogue.runningApplications().empty());
  session.screenAccess();
  listed = catalogue.shareableWindows();
  ASSERT_TRUE(listed);
  owners = catalogue.owningApplications(listed.value());
  ASSERT_EQ(owners.size(), 1u);
  EXPECT_FALSE(owners[0]);
}

// A held call that may be older than KWin waits (the timer did not run in
// time) is not trusted: the script is told to quit and loaded afresh.
TEST_F(KWinBusTest, AHeldCallThatMayHaveExpiredMeansALoadAfresh) {
  FakeKWin kwin(activeIs("here"));
  KWinBus bus;
  auto now = std::chrono::steady_clock::now();
  bus.setClock([&] { return now; });
  ASSERT_TRUE(bus.runScript(Json{{"task", "list"}}, std::chrono::seconds(5)));
  now += KWinBus::heldCallLimit - std::chrono::seconds(1);
  ASSERT_TRUE(bus.runScript(Json{{"task", "list"}}, std::chrono::seconds(5)));
  EXPECT_EQ(kwin.loads, 1);
  now += KWinBus::heldCallLimit + std::chrono::seconds(1);
  auto answer = bus.runScript(Json{{"task", "list"}}, std::chrono::seconds(5));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["active"], "here");
  EXPECT_EQ(kwin.loads, 2);
  EXPECT_EQ(kwin.unloads, 1);
  EXPECT_TRUE(kwin.waitFor([&] { return kwin.quits == 1; }));
}

// A KWin that restarted owns the name from another connection: the script
// of the old one is not asked, the new KWin gets the script afresh.
TEST_F(KWinBusTest, ARestartedKWinGetsTheScriptAfresh) {
  KWinBus bus;
  {
    FakeKWin first(activeIs("first"));
    auto answer = bus.runScript(Json{{"task", "list"}}, std::chrono::seconds(5));
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["active"], "first");
  }
  FakeKWin second(activeIs("second"));
  auto answer = bus.runScript(Json{{"task", "list"}}, std::chrono::seconds(5));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["active"], "second");
  EXPECT_EQ(second.loads, 1);
}

// KWin draws the lock screen, so once KWin has gone nothing can vouch that
// the screen is unlocked.
TEST_F(KWinBusTest, AGoneKWinCountsAsLocked) {
  KdeDesktop desktop;
  KdeSession session(desktop);
  {
    FakeKWin kwin(activeIs(""));
    ASSERT_TRUE(desktop.bus.kwinOwner());
    EXPECT_TRUE(session.locked().has_value());
  }
  EXPECT_FALSE(desktop.bus.kwinOwner());
  EXPECT_EQ(session.locked(), std::nullopt);
  EXPECT_EQ(permissions(session)["unlocked"], false);
}

// KWin 5.27 and KWin 6 serve the loaded script at different objects; the
// run finds the one that answers, and the script gets both generations'
// names (newest first) to pick from inside KWin.
TEST_F(KWinBusTest, ReachesTheScriptOnEitherKWinGeneration) {
  const Json expectedNames = Json::parse(
      R"([{"list":"windowList","active":"activeWindow"},{"list":"clientList","active":"activeClient"}])");
  for (const char* object : {"/0", "/Scripting/Script0"}) {
    SCOPED_TRACE(object);
    Json names;
    FakeKWin kwin(
        [&](sd_bus*, sd_bus*, const Json& prelude, const Json&) {
          names = prelude["names"];
          return Json{{"windows", Json::array()}, {"active", "here"}};
        },
        object);
    KWinBus bus;
    for (int run = 0; run < 2; ++run) {
      auto answer = bus.runScript(Json{{"task", "list"}}, std::chrono::seconds(5));
      ASSERT_TRUE(answer);
      EXPECT_EQ((*answer)["active"], "here");
    }
    EXPECT_EQ(kwin.runs, 1);
    EXPECT_EQ(kwin.tasks, 2);
    EXPECT_EQ(names, expectedNames);
  }
}

// Whether capture is granted, refused or not offered at all, as KWin
// answers a capture of a window that does not exist: KWin 6 compositing
// with QPainter has no screenshot service, which is no refusal, while a
// KWin that has gone is; a capture then carries the sentence that says why.
TEST_F(KWinBusTest, CaptureIsGrantedRefusedOrUnavailableAsKWinAnswers) {
  struct Case {
    const char* what;
    bool kwin;
    const char* screenshotError;  // nullptr: no screenshot service
    KWinCapture expected;
    const char* captureError;
  };
  const Case cases[] = {
      {"KWin without its screenshot effect", true, nullptr, KWinCapture::unavailable, kwinCaptureUnavailable},
      {"KWin refusing this program", true, "org.kde.KWin.ScreenShot2.Error.NoAuthorized", KWinCapture::refused,
       "KWin's answer"},
      {"KWin granting, no such window", true, "org.kde.KWin.ScreenShot2.Error.InvalidWindow", KWinCapture::granted,
       "KWin's answer"},
      {"no KWin", false, nullptr, KWinCapture::refused, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<FakeKWin> kwin;
    if (c.kwin) kwin = std::make_unique<FakeKWin>(activeIs(""), "/0", c.screenshotError);
    KWinBus bus;
    EXPECT_EQ(kwinCaptureState(bus), c.expected);
    auto shot = captureKWinWindow(bus, "{00000000-0000-0000-0000-000000000001}", 1 << 20);
    ASSERT_FALSE(shot);
    if (c.captureError) {
      EXPECT_EQ(shot.failure().message, c.captureError);
    }
  }
}

}  // namespace
}  // namespace kilvra::windowcontrol
