#include "window-control/permissions.h"

#include <gtest/gtest.h>

#include "window-control/fake_desktop.h"
#include "window-control/session_description.h"

namespace kilvra::windowcontrol {
namespace {

TEST(Unlocked, ASessionThatCannotBeReachedCountsAsLocked) {
  struct Case {
    const char* what;
    std::optional<bool> locked;
    bool unlocked;
  };
  const Case cases[] = {
      {"unreachable", std::nullopt, false},
      {"locked", true, false},
      {"not locked", false, true},
  };
  for (const auto& c : cases) {
    FakeDesktop desktop;
    desktop.isLocked = c.locked;
    EXPECT_EQ(unlocked(desktop), c.unlocked) << c.what;
  }
}

TEST(Permissions, ReportsTheThreeSourcesInOrderWithoutPrompting) {
  FakeDesktop desktop;
  desktop.screenCapture = false;
  desktop.accessibility = true;
  desktop.isLocked = true;
  EXPECT_EQ(permissions(desktop), (Json{{"screenCapture", false}, {"accessibility", true}, {"unlocked", false}}));
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"screenCaptureGranted", "accessibilityGranted", "locked"}));
}

TEST(RequestPermissions, PromptsOnlyForFlagsThatAreTrueBooleans) {
  struct Case {
    const char* request;
    std::vector<std::string> prompts;
  };
  const Case cases[] = {
      {R"({})", {}},
      {R"({"screenCapture":true})", {"requestScreenCapture"}},
      {R"({"accessibility":true})", {"requestAccessibility"}},
      {R"({"screenCapture":true,"accessibility":true})", {"requestScreenCapture", "requestAccessibility"}},
      {R"({"accessibility":true,"screenCapture":true})", {"requestScreenCapture", "requestAccessibility"}},
      {R"({"screenCapture":false,"accessibility":false})", {}},
      {R"({"screenCapture":"true","accessibility":1})", {}},
      {R"({"screenCapture":null,"accessibility":[true]})", {}},
  };
  for (const auto& c : cases) {
    FakeDesktop desktop;
    desktop.accessibility = false;
    Json report = requestPermissions(desktop, Json::parse(c.request));
    std::vector<std::string> prompts;
    for (const auto& call : desktop.calls) {
      if (call.rfind("request", 0) == 0) prompts.push_back(call);
    }
    EXPECT_EQ(prompts, c.prompts) << c.request;
    // The report is read after the prompts.
    ASSERT_GE(desktop.calls.size(), 3u);
    EXPECT_EQ(desktop.calls.back(), "locked") << c.request;
    EXPECT_EQ(desktop.calls[desktop.calls.size() - 3], "screenCaptureGranted") << c.request;
    EXPECT_EQ(report, (Json{{"screenCapture", true}, {"accessibility", false}, {"unlocked", true}})) << c.request;
  }
}

TEST(LockSources, EitherLockSourceLocksTheSession) {
  struct Case {
    std::optional<bool> lockedHint;
    std::optional<bool> screenSaverActive;
    bool locked;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false}, {std::nullopt, false, false}, {std::nullopt, true, true},
      {false, std::nullopt, false},               {true, std::nullopt, true},   {false, false, false},
      {false, true, true},                        {true, false, true},          {true, true, true},
  };
  for (const auto& c : cases) {
    std::string label = std::to_string(c.lockedHint.value_or(2)) + "/" + std::to_string(c.screenSaverActive.value_or(2));
    EXPECT_EQ(lockedBy(c.lockedHint, c.screenSaverActive), c.locked) << label;
  }
}

}  // namespace
}  // namespace kilvra::windowcontrol
