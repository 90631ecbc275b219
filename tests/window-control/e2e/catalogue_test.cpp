// The window and application catalogue against a real X server, window
// manager and clients, read through window-control's request lines.
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/output.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"
#include "window-control/linux/process_info.h"

#include "tests/window-control/e2e/test_windows.h"

namespace kilvra::testing {
namespace {

const char* const selectionChanged = "The selected window changed. Refresh the window list.";

// window-control as the host runs it, on the test's display.
class Host {
 public:
  explicit Host(const XvfbDisplay& display)
      : program_({programPath("window-control")}, ChildProcess::Options{{display.environment()}, {}, {}}) {}

  Json ask(Json request) {
    request["id"] = std::to_string(++count_);
    EXPECT_TRUE(program_.writeLine(request.dump()));
    auto line = program_.readLine(10s);
    if (!line) return Json{{"error", "no reply"}};
    Json reply = Json::parse(*line);
    EXPECT_EQ(reply["id"], request["id"]);
    return reply.contains("result") ? reply["result"] : Json{{"error", reply["error"]}};
  }

  Json windows() { return ask({{"operation", "list"}})["windows"]; }

  // The list entry titled `title`, once listed; null after the deadline.
  Json waitForEntry(const std::string& title) {
    Json found;
    waitUntil([&] {
      for (const auto& entry : windows()) {
        if (entry["title"] == title) found = entry;
      }
      return !found.is_null();
    });
    return found;
  }

  Json select(const Json& entry) {
    return ask({{"operation", "select"}, {"windowId", entry["windowId"]}, {"pid", entry["pid"]},
                {"launched", entry["launched"]}});
  }

  ChildProcess& program() { return program_; }

 private:
  ChildProcess program_;
  int count_ = 0;
};

std::vector<std::string> titlesOf(const Json& windows) {
  std::vector<std::string> titles;
  for (const auto& entry : windows) titles.push_back(entry["title"]);
  return titles;
}

bool contains(const std::vector<std::string>& titles, const std::string& title) {
  return std::find(titles.begin(), titles.end(), title) != titles.end();
}

TEST(CatalogueEndToEnd, ListsOrdinaryOnScreenWindowsOfOtherProcessesFrontMostFirst) {
  XvfbDisplay display;
  TestClient client(display);
  Host host(display);

  const std::string unicode = "Ünïcödé ✓ 日本語 😀";
  Window tall = client.create(TestClient::titled("Sized 41").size(300, 41));
  Window low = client.create(TestClient::titled("Sized 40").size(300, 40));
  Window narrow = client.create(TestClient::titled("Narrow 40").size(40, 300));
  Window ownerless = client.create(TestClient::titled("No pid").withoutPid());
  Window utility = client.create(TestClient::titled("Utility").ofType("UTILITY"));
  Window dock = client.create(TestClient::titled("Dock").ofType("DOCK"));
  Window dialog = client.create(TestClient::titled("Dialog").ofType("DIALOG"));
  Window latin1 = client.create(TestClient::latin1("Caf\xe9"));
  Window named = client.create(TestClient::titled(unicode).size(321, 123));
  Window minimized = client.create(TestClient::titled("Minimized"));
  Window elsewhere = client.create(TestClient::titled("Elsewhere"));
  for (Window w : {tall, low, narrow, ownerless, utility, dock, dialog, latin1, named, minimized, elsewhere}) {
    ASSERT_TRUE(waitUntil([&] { return client.managed(w, true); })) << w;
  }
  display.run("xdotool windowminimize " + std::to_string(minimized));
  display.run("wmctrl -i -r " + std::to_string(elsewhere) + " -t 1");
  ASSERT_TRUE(waitUntil([&] { return client.managed(minimized, false); }));
  ASSERT_TRUE(waitUntil([&] {
    auto desktop = client.cardinals(elsewhere, "_NET_WM_DESKTOP");
    return client.managed(elsewhere, false) && desktop == std::vector<unsigned long>{1};
  }));

  Json windows = host.windows();
  std::vector<std::string> titles = titlesOf(windows);
  // A window without _NET_WM_PID has the owner the X server records for its connection.
  for (const char* listed : {"Sized 41", "Dialog", "Café", "No pid"}) EXPECT_TRUE(contains(titles, listed)) << listed;
  EXPECT_TRUE(contains(titles, unicode));
  for (const char* left : {"Sized 40", "Narrow 40", "Utility", "Dock", "Minimized", "Elsewhere"}) {
    EXPECT_FALSE(contains(titles, left)) << left;
  }
  for (const auto& entry : windows) {
    EXPECT_EQ(entry.size(), 8u) << entry;
    EXPECT_EQ(entry["pid"], getpid()) << entry;
    // The host sends "windowId" and "pid" back as integers and "launched" as
    // the same number; the frame size is in points and may be fractional.
    EXPECT_TRUE(entry["windowId"].is_number_unsigned()) << entry;
    EXPECT_TRUE(entry["pid"].is_number_integer()) << entry;
    EXPECT_TRUE(entry["launched"].is_number()) << entry;
    EXPECT_TRUE(entry["width"].is_number() && entry["height"].is_number()) << entry;
    EXPECT_EQ(entry["application"], "CatalogueTest");
    if (entry["title"] == unicode) {
      EXPECT_EQ(entry["windowId"], named);
      EXPECT_EQ(entry["width"], 321);
      EXPECT_EQ(entry["height"], 123);
    }
    if (entry["title"] == "Sized 41") {
      EXPECT_EQ(entry["height"], 41);
    }
  }

  // Raising a window brings it to the front of the list.
  for (Window front : {tall, latin1}) {
    display.run("wmctrl -i -a " + std::to_string(front));
    EXPECT_TRUE(waitUntil([&] {
      Json now = host.windows();
      return !now.empty() && now[0]["windowId"] == front;
    })) << front;
  }
  EXPECT_EQ(host.program().errorOutput(), "");
}

// A client that names another live process in _NET_WM_PID is listed with
// the pid of the process at the other end of its connection, and the other
// process cannot be selected through it.
TEST(CatalogueEndToEnd, AClaimedPidIsNotBelieved) {
  XvfbDisplay display;
  TestClient client(display);
  Host host(display);
  BackgroundProcess& bystander = display.start({"sleep", "300"});
  Window liar = client.create(TestClient::titled("Liar").claimingPid(bystander.pid()));
  ASSERT_TRUE(waitUntil([&] { return client.managed(liar, true); }));
  ASSERT_EQ(client.cardinals(liar, "_NET_WM_PID"), std::vector<unsigned long>{static_cast<unsigned long>(bystander.pid())});

  Json entry = host.waitForEntry("Liar");
  ASSERT_FALSE(entry.is_null());
  EXPECT_EQ(entry["pid"], getpid());
  EXPECT_EQ(entry["windowId"], liar);
  for (const auto& application : host.ask({{"operation", "applications"}})["applications"]) {
    EXPECT_NE(application["pid"], bystander.pid()) << application;
  }
  // The run proof rests on the real owner: the claimed one does not select the window.
  Json claimed = entry;
  claimed["pid"] = bystander.pid();
  auto bystanderLaunched = windowcontrol::processLaunchDate(bystander.pid());
  ASSERT_TRUE(bystanderLaunched);
  claimed["launched"] = *bystanderLaunched;
  EXPECT_EQ(host.select(claimed).value("error", ""), selectionChanged);
  EXPECT_TRUE(host.select(entry).contains("generation"));
}

// Over TCP the X server does not know the client's process: then, and only
// then, a _NET_WM_PID written by a client of this host names the owner, and
// a window without one has none and is not listed.
TEST(CatalogueEndToEnd, WhereTheServerCannotTellTheWindowsOwnPidCounts) {
  XvfbDisplay display(XvfbDisplay::Options{1600, 1200, true, {"-listen", "tcp"}});
  TestClient client("localhost" + display.name());
  Host host(display);
  BackgroundProcess& other = display.start({"sleep", "300"});
  Window claimed = client.create(TestClient::titled("Remote claimed").claimingPid(other.pid()));
  Window unnamed = client.create(TestClient::titled("Remote without pid").withoutPid());
  for (Window w : {claimed, unnamed}) ASSERT_TRUE(waitUntil([&] { return client.managed(w, true); })) << w;
  Json entry = host.waitForEntry("Remote claimed");
  ASSERT_FALSE(entry.is_null());
  EXPECT_EQ(entry["pid"], other.pid());
  EXPECT_FALSE(contains(titlesOf(host.windows()), "Remote without pid"));
}

TEST(CatalogueEndToEnd, ApplicationsAndSelectAgreeOnTheExactLaunchTime) {
  XvfbDisplay display;
  TestClient client(display);
  Host host(display);
  auto& xterm = display.start({"env", "LC_ALL=C.UTF-8", "xterm", "-T", "Catalogue xterm ✓"});
  Json entry = host.waitForEntry("Catalogue xterm ✓");
  ASSERT_FALSE(entry.is_null());
  EXPECT_EQ(entry["application"], "XTerm");
  EXPECT_EQ(entry["bundleName"], "debian-xterm.desktop");
  // env replaced itself with xterm, so the process started is the owner.
  EXPECT_EQ(entry["pid"], xterm.pid());
  ASSERT_TRUE(entry["launched"].is_number_float());

  Json applications = host.ask({{"operation", "applications"}})["applications"];
  Json xtermApplication;
  for (const auto& application : applications) {
    if (application["pid"] == entry["pid"]) xtermApplication = application;
    EXPECT_NE(application["pid"], host.program().pid());
    EXPECT_TRUE(application["pid"].is_number_integer()) << application;
    EXPECT_TRUE(application["launched"].is_number()) << application;
  }
  ASSERT_FALSE(xtermApplication.is_null()) << applications;
  EXPECT_EQ(xtermApplication["application"], "XTerm");
  EXPECT_EQ(xtermApplication["bundleName"], "debian-xterm.desktop");
  EXPECT_EQ(xtermApplication["launched"].get<double>(), entry["launched"].get<double>());
  // The same run always gives the identical value.
  EXPECT_EQ(host.waitForEntry("Catalogue xterm ✓")["launched"].get<double>(), entry["launched"].get<double>());

  Json selected = host.select(entry);
  EXPECT_TRUE(selected.contains("generation")) << selected;
  Json another = entry;
  another["launched"] = std::nextafter(entry["launched"].get<double>(), 0.0);
  EXPECT_EQ(host.select(another)["error"], selectionChanged);

  // A window that closes between "list" and "select".
  Window closing = client.create(TestClient::titled("Closing"));
  Json closingEntry = host.waitForEntry("Closing");
  ASSERT_FALSE(closingEntry.is_null());
  client.destroy(closing);
  EXPECT_EQ(host.select(closingEntry)["error"], selectionChanged);

  // An application that has ended no longer names that run.
  xterm.stop();
  EXPECT_EQ(host.select(entry)["error"], selectionChanged);
  EXPECT_EQ(host.program().errorOutput(), "");
}

TEST(CatalogueEndToEnd, ListsClientWindowsWithoutAWindowManager) {
  XvfbDisplay::Options options;
  options.windowManager = false;
  XvfbDisplay display(options);
  TestClient client(display);
  Host host(display);
  client.create(TestClient::titled("Unmanaged one"));
  client.create(TestClient::titled("Unmanaged two").size(200, 100));
  ASSERT_FALSE(host.waitForEntry("Unmanaged one").is_null());
  Json second = host.waitForEntry("Unmanaged two");
  ASSERT_FALSE(second.is_null());
  EXPECT_EQ(second["width"], 200);
  // The window mapped last is on top.
  EXPECT_EQ(titlesOf(host.windows()), (std::vector<std::string>{"Unmanaged two", "Unmanaged one"}));
  EXPECT_TRUE(host.select(second).contains("generation"));
  EXPECT_EQ(host.program().errorOutput(), "");
}

}  // namespace
}  // namespace kilvra::testing
