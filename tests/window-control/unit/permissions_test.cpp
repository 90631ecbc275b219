#include "window-control/permissions.h"

#include <gtest/gtest.h>

#include "window-control/fake_desktop.h"
#include "window-control/session_description.h"

namespace kilvra::windowcontrol {
namespace {

TEST(Unlocked, ReadsTheSessionDescription) {
  struct Case {
    const char* what;
    std::optional<SessionDictionary> session;
    bool unlocked;
  };
  const Case cases[] = {
      {"no description", std::nullopt, false},
      {"no lock entry", SessionDictionary{{"Other", true}}, true},
      {"locked", SessionDictionary{{screenIsLockedKey, true}}, false},
      {"not locked", SessionDictionary{{screenIsLockedKey, false}}, true},
      {"a number", SessionDictionary{{screenIsLockedKey, std::int64_t{1}}}, true},
      {"a string", SessionDictionary{{screenIsLockedKey, std::string("true")}}, true},
  };
  for (const auto& c : cases) {
    FakeDesktop desktop;
    desktop.session = c.session;
    EXPECT_EQ(unlocked(desktop), c.unlocked) << c.what;
  }
}

TEST(Permissions, ReportsTheThreeSourcesInOrderWithoutPrompting) {
  FakeDesktop desktop;
  desktop.screenCapture = false;
  desktop.accessibility = true;
  desktop.session = SessionDictionary{{screenIsLockedKey, true}};
  EXPECT_EQ(permissions(desktop), (Json{{"screenCapture", false}, {"accessibility", true}, {"unlocked", false}}));
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"screenCaptureGranted", "accessibilityGranted", "sessionDictionary"}));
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
    EXPECT_EQ(desktop.calls.back(), "sessionDictionary") << c.request;
    EXPECT_EQ(desktop.calls[desktop.calls.size() - 3], "screenCaptureGranted") << c.request;
    EXPECT_EQ(report, (Json{{"screenCapture", true}, {"accessibility", false}, {"unlocked", true}})) << c.request;
  }
}

TEST(X11SessionDescription, EitherLockSourceLocksTheSession) {
  struct Case {
    std::optional<bool> lockedHint;
    std::optional<bool> screenSaverActive;
    std::optional<bool> locked;  // nothing: no lock entry
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt}, {std::nullopt, false, false}, {std::nullopt, true, true},
      {false, std::nullopt, false},               {true, std::nullopt, true},   {false, false, false},
      {false, true, true},                        {true, false, true},          {true, true, true},
  };
  for (const auto& c : cases) {
    SessionDictionary session = describeSession(c.lockedHint, c.screenSaverActive);
    std::string label = std::to_string(c.lockedHint.value_or(2)) + "/" + std::to_string(c.screenSaverActive.value_or(2));
    if (!c.locked) {
      EXPECT_TRUE(session.empty()) << label;
      continue;
    }
    ASSERT_EQ(session.count(screenIsLockedKey), 1u) << label;
    EXPECT_EQ(std::get<bool>(session.at(screenIsLockedKey)), *c.locked) << label;
  }
}

}  // namespace
}  // namespace kilvra::windowcontrol
