#include "window-control/logic/permissions.h"

#include <gtest/gtest.h>

#include "window-control/fakes/fake_desktop.h"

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

}  // namespace
}  // namespace kilvra::windowcontrol
