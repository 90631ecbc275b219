/*
 * Checks how the list and applications operations turn the desktop's windows and running
 * applications into JSON entries. The tests script a FakeDesktop, send requests through handle()
 * and compare whole replies, or count backend calls to prove which checks ran. A list entry joins
 * a window to the running application with its owner's pid, so a window lacking either side is
 * dropped. The launch time gets special care, because a later select must send back exactly the
 * value that was listed.
 */
#include "window-control/logic/catalogue.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "window-control/logic/dispatch.h"
#include "window-control/fakes/fake_desktop.h"

namespace kilvra::windowcontrol {
namespace {

// Owner name and title are derived from the numbers, so window(7, 100) is "Window 7" of "App100"
// and expected replies can be read without looking anything up.
PlatformWindow window(std::uint32_t id, std::int32_t pid, double width = 300, double height = 200) {
  return PlatformWindow{id, true, WindowOwner{pid, "App" + std::to_string(pid)}, Rect{10, 20, width, height},
                        "Window " + std::to_string(id)};
}

// The name, "Application 100", differs from the window owner's "App100", so a reply shows which
// source it was taken from: list uses the owner's name, applications uses this one.
RunningApplication application(std::int32_t pid, std::optional<double> launched = 1797400000.123456789) {
  return RunningApplication{pid, true, launched, "/usr/share/applications/app" + std::to_string(pid) + ".desktop",
                            "Application " + std::to_string(pid)};
}

struct CatalogueTest : ::testing::Test {
  FakeDesktop desktop;
  WindowControl state{desktop};

  // Folds a failure into an "error" key, so tests can compare success and failure alike as plain
  // JSON.
  Json ask(const Json& request) {
    auto result = handle(state, request);
    if (!result) return Json{{"error", result.failure().message}};
    return result.value();
  }
  Json list() { return ask({{"operation", "list"}}); }
};

TEST_F(CatalogueTest, ListBuildsTheEightKeysInCatalogueOrder) {
  desktop.windows = std::vector<PlatformWindow>{window(7, 100, 640.5, 480), window(3, 200)};
  desktop.windows->at(1).title.reset();
  // The applications stand in the opposite order to the windows; the reply has to follow the
  // windows. Entry 0 is pid 200, which loses its path here and should report an empty bundleName
  // rather than disappear.
  desktop.applications = {application(200, 1797400001.5), application(100)};
  desktop.applications[0].bundlePath.reset();
  Json expected = Json::parse(R"({"windows":[
    {"windowId":7,"pid":100,"launched":1797400000.123456789,"application":"App100",
     "bundleName":"app100.desktop","title":"Window 7","width":640.5,"height":480},
    {"windowId":3,"pid":200,"launched":1797400001.5,"application":"App200",
     "bundleName":"","title":"","width":300,"height":200}]})");
  EXPECT_EQ(list(), expected);
}

TEST_F(CatalogueTest, ListLeavesOutWhatAnEntryCannotBeBuiltFrom) {
  PlatformWindow ownerless = window(1, 0);
  ownerless.owner.reset();
  desktop.windows = std::vector<PlatformWindow>{ownerless, window(2, 300), window(3, 400), window(4, 500)};
  // 300 runs no more; 400 has no launch date; 500 is listed.
  desktop.applications = {application(400, std::nullopt), application(500)};
  // Each dropped window fails for one reason only, so the single survivor proves all three
  // exclusions.
  Json windows = list()["windows"];
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]["windowId"], 4);
}

TEST_F(CatalogueTest, ListKeepsOnlyOrdinaryWindowsOfOtherProcessesOver40PointsOnBothSides) {
  struct Case {
    PlatformWindow window;
    bool listed;
  };
  PlatformWindow raised = window(2, 100);
  raised.ordinary = false;
  // The limit is strict and applies to each side: 40 is left out, 40.5 is listed.
  const Case cases[] = {
      {window(1, 100), true},       {raised, false},
      {window(3, desktop.ownPid), false}, {window(4, 100, 40, 300), false},
      {window(5, 100, 300, 40), false},   {window(6, 100, 40.5, 300), true},
      {window(7, 100, 300, 41), true},
  };
  std::vector<PlatformWindow> all;
  for (const auto& c : cases) all.push_back(c.window);
  desktop.windows = all;
  // The desktop's own process gets an application entry as well; without it, window 3 would be
  // dropped for lack of an application and its pid check would go untested.
  desktop.applications = {application(100), application(desktop.ownPid)};
  Json reply = list();
  std::vector<std::uint32_t> listed;
  for (const auto& entry : reply["windows"]) listed.push_back(entry["windowId"]);
  std::vector<std::uint32_t> expected;
  for (const auto& c : cases) {
    if (c.listed) expected.push_back(c.window.windowId);
  }
  EXPECT_EQ(listed, expected);
}

TEST_F(CatalogueTest, LaunchedSurvivesTheTextRoundTripBitForBit) {
  // Values whose shortest decimal text is long or extreme: 0.1 + 0.2 is 0.30000000000000004, for
  // instance. Losing a single digit in the output would change the bits.
  const double awkward[] = {1797409855.29, 1797400000.123456789, 0.1 + 0.2, 1e-300, 1797409855.0000002};
  for (double launched : awkward) {
    desktop.windows = std::vector<PlatformWindow>{window(9, 100)};
    desktop.applications = {application(100, launched)};
    auto line = compactJson(list());
    ASSERT_TRUE(line);
    double back = Json::parse(*line)["windows"][0]["launched"].get<double>();
    // Bits are compared because select accepts only an exactly equal launch time.
    EXPECT_EQ(std::memcmp(&back, &launched, sizeof back), 0) << *line;
    // The copied value selects; the next representable value does not.
    Json select = {{"operation", "select"}, {"windowId", 9}, {"pid", 100}, {"launched", back}};
    EXPECT_TRUE(ask(select).contains("generation")) << *line;
    // Every value here lies below 2e9, so nextafter steps up by the smallest possible amount.
    select["launched"] = std::nextafter(back, 2e9);
    EXPECT_EQ(ask(select)["error"], "The selected window changed. Refresh the window list.");
  }
}

TEST_F(CatalogueTest, ConsentIsCheckedBeforeTheLockAndTheLockClearsTheSelection) {
  desktop.windows = std::vector<PlatformWindow>{window(9, 100)};
  desktop.applications = {application(100)};
  ASSERT_TRUE(ask({{"operation", "select"}, {"windowId", 9}, {"pid", 100}, {"launched", 1797400000.123456789}})
                  .contains("generation"));
  desktop.screenCapture = false;
  desktop.isLocked = true;
  // The select above already went through the consent and lock checks, so its calls must be
  // cleared before counting.
  desktop.calls.clear();
  // Both obstacles are present, and the consent message wins. The lock is not even queried, which
  // is why the selection survives until consent is restored.
  EXPECT_EQ(list()["error"], "Enable Screen Recording for Kilvra in System Settings.");
  EXPECT_EQ(desktop.count("locked"), 0);
  EXPECT_EQ(desktop.count("shareableWindows"), 0);
  EXPECT_TRUE(state.selected);

  desktop.screenCapture = true;
  EXPECT_EQ(list()["error"], "Window control is paused while this Mac is locked.");
  EXPECT_EQ(desktop.count("shareableWindows"), 0);
  EXPECT_FALSE(state.selected);
}

TEST_F(CatalogueTest, AWindowSourceErrorBecomesTheReplyAndKeepsTheSelection) {
  desktop.windows = std::vector<PlatformWindow>{window(9, 100)};
  desktop.applications = {application(100)};
  ask({{"operation", "select"}, {"windowId", 9}, {"pid", 100}, {"launched", 1797400000.123456789}});
  ASSERT_TRUE(state.selected);
  // Unlike a lock, a failed window query says nothing against the selected window, so the
  // selection stays.
  desktop.windows = Failure{"X11", 1, "BadWindow (invalid Window parameter)"};
  EXPECT_EQ(list()["error"], "BadWindow (invalid Window parameter)");
  EXPECT_TRUE(state.selected);
}

TEST_F(CatalogueTest, ApplicationsListsRegularLaunchedOnesWithoutConsentOrLockChecks) {
  RunningApplication accessory = application(300);
  accessory.regular = false;
  RunningApplication unnamed = application(400);
  unnamed.localizedName.reset();
  unnamed.bundlePath.reset();
  desktop.applications = {application(200, 1797400001.25), accessory, application(500, std::nullopt), unnamed};
  // Either setting would matter to an operation that checks it; missing consent alone makes list
  // fail.
  desktop.screenCapture = false;
  desktop.isLocked = std::nullopt;
  // A missing name or path becomes an empty string, whereas 300 is dropped for not being regular
  // and 500 for having no launch time.
  Json expected = Json::parse(R"({"applications":[
    {"pid":200,"launched":1797400001.25,"application":"Application 200","bundleName":"app200.desktop"},
    {"pid":400,"launched":1797400000.123456789,"application":"","bundleName":""}]})");
  EXPECT_EQ(ask({{"operation", "applications"}}), expected);
  EXPECT_EQ(desktop.count("screenCaptureGranted"), 0);
  EXPECT_EQ(desktop.count("locked"), 0);
  EXPECT_EQ(desktop.count("shareableWindows"), 0);
}

TEST_F(CatalogueTest, BundleNameIsTheLastPathComponent) {
  // A trailing slash does not produce an empty name, and a path without any slash is used whole.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/share/applications/org.example.App.desktop", "org.example.App.desktop"},
      {"/usr/bin/xterm", "xterm"},
      {"/Applications/Example.app/", "Example.app"},
      {"relative", "relative"},
  };
  for (const auto& [path, name] : cases) {
    RunningApplication app = application(200);
    app.bundlePath = path;
    desktop.applications = {app};
    EXPECT_EQ(ask({{"operation", "applications"}})["applications"][0]["bundleName"], name) << path;
  }
}

}  // namespace
}  // namespace kilvra::windowcontrol
