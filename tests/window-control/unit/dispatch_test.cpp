/*
 * Tests how handle() routes requests by their operation name and how the selection lives and dies.
 * A successful select stores window id, pid, launch time and a fresh token in WindowControl; later
 * capture and input requests must present that token. Refused selects leave the earlier selection
 * alone, while release, a lock met by list or select, and a stale token end it. The tests script a
 * FakeDesktop shared with the state, then inspect the reply, the stored selection and the recorded
 * calls.
 */
#include "window-control/logic/dispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "window-control/fakes/fake_desktop.h"

namespace kilvra::windowcontrol {
namespace {

const char* const selectionChanged = "The selected window changed. Refresh the window list.";
const char* const locked = "Window control is paused while this Mac is locked.";
const char* const noScreenRecording = "Enable Screen Recording for Kilvra in System Settings.";
constexpr double launchTime = 1765870123.456789;

class Dispatch : public ::testing::Test {
 protected:
  // Also called by hand to undo a case's changes. It restores only applications and windows, not
  // the selection or other fake settings. Application 200 has no launch time and window 9 no
  // owner, so neither window 8 nor window 9 can be selected.
  void SetUp() override {
    desktop.applications = {RunningApplication{100, true, launchTime, "/usr/bin/xterm", "XTerm"},
                            RunningApplication{200, true, std::nullopt, std::nullopt, std::nullopt}};
    desktop.windows = std::vector<PlatformWindow>{
        PlatformWindow{7, true, WindowOwner{100, "XTerm"}, {10, 10, 400, 300}, "shell"},
        PlatformWindow{8, true, WindowOwner{200, "Other"}, {10, 10, 400, 300}, "other"},
        PlatformWindow{9, true, std::nullopt, {10, 10, 400, 300}, "ownerless"},
    };
  }

  Result<Json> run(const Json& request) { return handle(state, request); }

  // A success returns a marker text, so a request that unexpectedly works fails the comparison
  // instead of reading a failure that does not exist.
  std::string message(const Json& request) {
    auto outcome = run(request);
    return outcome ? "(succeeded)" : outcome.failure().message;
  }

  // The parameters are Json rather than numbers so that tests can pass strings, booleans and
  // fractions.
  Json selectRequest(Json windowId = 7, Json pid = 100, Json launched = launchTime) {
    return Json{{"operation", "select"}, {"windowId", windowId}, {"pid", pid}, {"launched", launched}};
  }

  // Returns a copy, which keeps the old token available after the state has moved on. EXPECT is
  // used because gtest's ASSERT macros need a function returning void.
  SelectedWindow selectFirst() {
    auto outcome = run(selectRequest());
    EXPECT_TRUE(outcome);
    return *state.selected;
  }

  FakeDesktop desktop;
  WindowControl state{desktop};
};

TEST_F(Dispatch, EachOfTheEightNamesRunsItsOwnOperation) {
  // permissions and requestPermissions answer with the same "unlocked" key, so only the recorded
  // requestScreenCapture call tells them apart.
  auto called = [](const FakeDesktop& d, const char* call) { return d.count(call) > 0; };
  struct Case {
    const char* name;
    std::function<bool(const Result<Json>&, const FakeDesktop&)> ran;
  };
  // "capture" and "input" get a valid selection, so each must reach its own
  // work (an image; posted key strokes) rather than fail in the proof.
  const Case cases[] = {
      {"permissions", [&](auto& r, auto& d) { return r && r.value().contains("unlocked") && !called(d, "requestScreenCapture"); }},
      {"requestPermissions", [&](auto& r, auto& d) { return r && r.value().contains("unlocked") && called(d, "requestScreenCapture"); }},
      {"release", [](auto& r, auto&) { return r && r.value() == Json{{"released", true}}; }},
      {"applications", [](auto& r, auto&) { return r && r.value()["applications"].is_array(); }},
      {"list", [&](auto& r, auto& d) { return called(d, "shareableWindows") && r && r.value()["windows"].is_array(); }},
      {"select", [](auto& r, auto&) { return r && r.value()["generation"].is_string(); }},
      {"capture", [](auto& r, auto& d) { return r && r.value()["mediaType"] == "image/jpeg" && d.posted.empty(); }},
      {"input", [](auto& r, auto& d) { return r && r.value()["state"] == "postedToApplication" && !d.posted.empty(); }},
  };
  for (const auto& c : cases) {
    // Set again on every pass: release clears the selection and select replaces its token, and
    // either would make the later capture and input cases fail verification.
    state.selected = SelectedWindow{7, 100, launchTime, "token"};
    // Position, size and title agree with listed window 7, which lets input find the accessible
    // window that belongs to the selection.
    desktop.accessible[100] = std::vector<AccessibleWindow>{AccessibleWindow{55, Point{10, 10}, Point{400, 300}, "shell"}};
    desktop.pixelSize = PixelSize{4, 4};
    desktop.calls.clear();
    desktop.posted.clear();
    // One request carries the fields of all the operations, so the name alone decides what runs;
    // fields an operation does not use are ignored.
    auto outcome = run(Json{{"operation", c.name}, {"windowId", 7}, {"pid", 100}, {"launched", launchTime},
                            {"screenCapture", true}, {"generation", "token"}, {"kind", "key"}, {"key", "Enter"}});
    EXPECT_TRUE(c.ran(outcome, desktop)) << c.name << ": " << (outcome ? outcome.value().dump() : outcome.failure().message);
  }
}

TEST_F(Dispatch, AnyOtherOperationIsUnknownAndTouchesNothing) {
  // Names must match exactly, including case and spaces, and a value that is not a string gets the
  // ordinary refusal rather than an exception.
  const Json operations[] = {"Select", "PERMISSIONS", "release ", "", "lists", 7, true, nullptr, Json::object()};
  for (const auto& operation : operations) {
    state.selected = SelectedWindow{7, 100, launchTime, "token"};
    desktop.calls.clear();
    EXPECT_EQ(message(Json{{"operation", operation}}), "Unknown window control operation.") << operation;
    EXPECT_TRUE(desktop.calls.empty()) << operation;
    EXPECT_TRUE(state.selected) << operation;
  }
  // A request with no operation key at all gets the same answer.
  EXPECT_EQ(message(Json{{"id", "1"}}), "Unknown window control operation.");
}

TEST_F(Dispatch, SelectIssuesAFreshTokenAndRecordsTheWindow) {
  // A whole number written as a floating-point value is accepted; 12.5 is refused in the failing
  // cases below.
  auto outcome = run(selectRequest(7.0));
  ASSERT_TRUE(outcome);
  const std::string token = outcome.value()["generation"];
  // The token has the 8-4-4-4-12 hexadecimal form of a UUID, in either letter case.
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")))
      << token;
  ASSERT_TRUE(state.selected);
  EXPECT_EQ(state.selected->windowId, 7u);
  EXPECT_EQ(state.selected->pid, 100);
  EXPECT_EQ(state.selected->launched, launchTime);
  EXPECT_EQ(state.selected->generation, token);

  // Selecting the same window again replaces the record with a new token.
  auto again = run(selectRequest());
  ASSERT_TRUE(again);
  EXPECT_NE(again.value()["generation"], token);
  EXPECT_EQ(state.selected->generation, again.value()["generation"].get<std::string>());
}

TEST_F(Dispatch, AFailingSelectKeepsTheEarlierSelection) {
  struct Case {
    const char* what;
    Json request;
    std::function<void(FakeDesktop&)> script;
  };
  // Numbers are range-checked before they are narrowed: 4294967296 would wrap to 0 in 32 unsigned
  // bits, and 2147483648 is one above the largest signed 32-bit pid. A missing launch time does
  // not count as 0.0, and a neighbouring double is already another process. Window 8 exists, but
  // it belongs to pid 200, so pairing it with 100 fails.
  const Case cases[] = {
      {"windowId 12.5", selectRequest(12.5), {}},
      {"windowId -3", selectRequest(-3), {}},
      {"windowId as a string", selectRequest("7"), {}},
      {"windowId 2^32", selectRequest(4294967296.0), {}},
      {"pid as a boolean", selectRequest(7, true), {}},
      {"pid beyond 32 bits", selectRequest(7, 2147483648.0), {}},
      {"launched as a string", selectRequest(7, 100, "1765870123.456789"), {}},
      {"launched missing", Json{{"operation", "select"}, {"windowId", 7}, {"pid", 100}}, {}},
      {"process gone", selectRequest(7, 300), {}},
      {"no launch date", selectRequest(8, 200, 0.0), {}},
      {"launch time one bit later", selectRequest(7, 100, std::nextafter(launchTime, 2e9)), {}},
      {"launch time one bit earlier", selectRequest(7, 100, std::nextafter(launchTime, 0.0)), {}},
      {"window of another process", selectRequest(8, 100), {}},
      {"window without owner", selectRequest(9, 100), {}},
      {"window closed", selectRequest(), [](FakeDesktop& d) { d.windows = std::vector<PlatformWindow>{}; }},
      {"window too small to list", selectRequest(),
       [](FakeDesktop& d) { d.windows = std::vector<PlatformWindow>{{7, 0, WindowOwner{100, "XTerm"}, {0, 0, 40, 300}, "shell"}}; }},
  };
  for (const auto& c : cases) {
    // Restores the windows that the previous case's script may have replaced; otherwise
    // selectFirst could not succeed.
    SetUp();
    SelectedWindow first = selectFirst();
    // Most cases have no script, and calling an empty std::function would throw.
    if (c.script) c.script(desktop);
    EXPECT_EQ(message(c.request), selectionChanged) << c.what;
    ASSERT_TRUE(state.selected) << c.what;
    // The token is compared as well as the window, because selecting the same window again would
    // change only the token.
    EXPECT_EQ(state.selected->generation, first.generation) << c.what;
    EXPECT_EQ(state.selected->windowId, first.windowId) << c.what;
  }
}

TEST_F(Dispatch, SelectPassesCatalogueFailuresOnAndOnlyTheLockClearsTheSelection) {
  selectFirst();
  desktop.screenCapture = false;
  desktop.isLocked = true;
  // Consent is checked ahead of the lock, so the locked desktop goes unnoticed here and the
  // selection survives.
  EXPECT_EQ(message(selectRequest()), noScreenRecording);
  EXPECT_TRUE(state.selected);

  desktop.screenCapture = true;
  desktop.windows = Failure{"X11", 1, "BadWindow (invalid Window parameter)"};
  desktop.isLocked = false;
  EXPECT_EQ(message(selectRequest()), "BadWindow (invalid Window parameter)");
  EXPECT_TRUE(state.selected);

  desktop.isLocked = true;
  // The window source still holds its failure, yet the lock is what gets reported: it is checked
  // before windows are read.
  EXPECT_EQ(message(selectRequest()), locked);
  EXPECT_FALSE(state.selected);
}

TEST_F(Dispatch, ListWhileLockedClearsTheSelectionButPermissionsDoesNot) {
  selectFirst();
  desktop.isLocked = true;
  // Reporting the lock state is harmless to the selection; only an operation that needs the
  // unlocked desktop, such as list below, ends it.
  auto report = run(Json{{"operation", "permissions"}});
  ASSERT_TRUE(report);
  EXPECT_EQ(report.value()["unlocked"], false);
  EXPECT_TRUE(state.selected);
  EXPECT_EQ(message(Json{{"operation", "list"}}), locked);
  EXPECT_FALSE(state.selected);
}

TEST_F(Dispatch, ReleaseEndsTheSelectionAndItsToken) {
  // Releasing with nothing selected succeeds too, so a caller need not know whether a selection
  // exists.
  auto released = run(Json{{"operation", "release"}});
  ASSERT_TRUE(released);
  EXPECT_EQ(released.value(), (Json{{"released", true}}));

  SelectedWindow first = selectFirst();
  ASSERT_TRUE(run(Json{{"operation", "release"}}));
  EXPECT_FALSE(state.selected);
  EXPECT_EQ(message(Json{{"operation", "capture"}, {"generation", first.generation}}),
            "The selected application changed. Select its window again.");
}

TEST_F(Dispatch, AnOldTokenIsDeadOnceAnotherSelectSucceeds) {
  SelectedWindow first = selectFirst();
  SelectedWindow second = selectFirst();
  // Presenting the old token does more than fail: it also ends the newer selection, so the caller
  // has to select again even though the second token was never used.
  EXPECT_EQ(message(Json{{"operation", "capture"}, {"generation", first.generation}}),
            "The selected application changed. Select its window again.");
  EXPECT_FALSE(state.selected);
  EXPECT_NE(first.generation, second.generation);
}

}  // namespace
}  // namespace kilvra::windowcontrol
