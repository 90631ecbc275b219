// The bus side of running the KWin script, against a private D-Bus daemon
// and a stand-in for KWin's scripting object: only KWin's own connection
// may answer, and only with the token of the run in progress.
#include "window-control/kde/kwin_bus.h"

#include "window-control/kde/desktop.h"
#include "window-control/kde/screenshot.h"
#include "window-control/kde/session.h"
#include "window-control/logic/permissions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/child_process.h"

namespace kilvra::windowcontrol {
namespace {

using kilvra::testing::ChildProcess;

// Plays KWin's scripting: loadScript remembers the file, run reads the
// task the script was given and answers through `answer`, as the script's
// callDBus would, from the connection that owns org.kde.KWin.
class FakeKWin {
 public:
  // Called on run with the prelude's fields; makes the calls the test wants.
  using Answer = std::function<void(sd_bus* kwin, sd_bus* interloper, const Json& prelude)>;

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

  std::string lastScript;
  std::atomic<int> unloads{0};
  std::atomic<int> runs{0};

 private:
  static int loadScript(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<FakeKWin*>(data);
    const char* path = nullptr;
    const char* plugin = nullptr;
    sd_bus_message_read(m, "ss", &path, &plugin);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    self->lastScript = text.str();
    return sd_bus_reply_method_return(m, "i", 0);
  }
  static int isLoaded(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "b", 0); }
  static int unload(sd_bus_message* m, void* data, sd_bus_error*) {
    ++static_cast<FakeKWin*>(data)->unloads;
    return sd_bus_reply_method_return(m, "b", 1);
  }
  static int run(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<FakeKWin*>(data);
    ++self->runs;
    const std::string& text = self->lastScript;
    const std::string head = "var kilvra = ";
    Json prelude = Json::parse(text.substr(head.size(), text.find(";\n") - head.size()), nullptr, false);
    sd_bus_reply_method_return(m, "");
    self->answer_(self->kwin_, self->interloper_, prelude);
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

// Sends Deliver as the script would; the error name of the answer, "" when it was taken.
std::string deliver(sd_bus* from, const Json& prelude, const std::string& token, const std::string& text) {
  sd_bus_error error{};
  int status = sd_bus_call_method(from, prelude["service"].get<std::string>().c_str(),
                                  prelude["path"].get<std::string>().c_str(),
                                  prelude["interface"].get<std::string>().c_str(), "Deliver", &error, nullptr, "ss",
                                  token.c_str(), text.c_str());
  std::string name = status < 0 && error.name ? error.name : "";
  sd_bus_error_free(&error);
  return name;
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

TEST_F(KWinBusTest, OnlyKWinsConnectionWithTheRunsTokenIsHeard) {
  std::string interloperAnswer;
  std::string staleAnswer;
  FakeKWin kwin([&](sd_bus* own, sd_bus* interloper, const Json& prelude) {
    const std::string token = prelude["token"];
    interloperAnswer = deliver(interloper, prelude, token, R"({"windows":[],"active":"forged"})");
    staleAnswer = deliver(own, prelude, "not-this-run", R"({"windows":[],"active":"stale"})");
    deliver(own, prelude, token, R"({"windows":[],"active":"real"})");
  });
  KWinBus bus;
  ASSERT_TRUE(bus.scriptingAvailable());
  auto answer = bus.runScript(Json{{"task", "list"}}, std::chrono::seconds(5));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["active"], "real");
  EXPECT_EQ(interloperAnswer, "org.freedesktop.DBus.Error.AccessDenied");
  EXPECT_EQ(staleAnswer, "");  // taken, and ignored
  EXPECT_EQ(kwin.unloads, 1);
  // The task travels in the script's prelude, ahead of the project's script.
  EXPECT_NE(kwin.lastScript.find(R"("task":{"task":"list"})"), std::string::npos);
  EXPECT_NE(kwin.lastScript.find("callDBus(kilvra.service"), std::string::npos);
}

TEST_F(KWinBusTest, NoAnswerInTimeIsNothingAndTheScriptIsUnloaded) {
  FakeKWin kwin([](sd_bus*, sd_bus*, const Json&) {});
  KWinBus bus;
  auto answer = bus.runScript(Json{{"task", "list"}}, std::chrono::milliseconds(200));
  EXPECT_FALSE(answer);
  EXPECT_EQ(kwin.unloads, 1);
}

// KWin draws the lock screen, so once KWin has gone nothing can vouch that
// the screen is unlocked.
TEST_F(KWinBusTest, AGoneKWinCountsAsLocked) {
  KdeDesktop desktop;
  KdeSession session(desktop);
  {
    FakeKWin kwin([](sd_bus*, sd_bus*, const Json&) {});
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
        [&](sd_bus* own, sd_bus*, const Json& prelude) {
          names = prelude["names"];
          deliver(own, prelude, prelude["token"], R"({"windows":[],"active":"here"})");
        },
        object);
    KWinBus bus;
    for (int run = 0; run < 2; ++run) {
      auto answer = bus.runScript(Json{{"task", "list"}}, std::chrono::seconds(5));
      ASSERT_TRUE(answer);
      EXPECT_EQ((*answer)["active"], "here");
    }
    EXPECT_EQ(kwin.runs, 2);
    EXPECT_EQ(kwin.unloads, 2);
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
    if (c.kwin) kwin = std::make_unique<FakeKWin>([](sd_bus*, sd_bus*, const Json&) {}, "/0", c.screenshotError);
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
