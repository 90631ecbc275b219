// X11Catalogue itself against a real X server and window manager: what it
// tells the input side about an application's windows, and running
// applications of processes without windows.
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

#include "tests/support/xvfb.h"

// After gtest: Xlib's macros (None, ...) clash with its names.
#include "window-control/x11/catalogue.h"
#include "tests/window-control/e2e/test_windows.h"

namespace kilvra::testing {
namespace {

using windowcontrol::PlatformWindow;

std::vector<std::uint32_t> idsOf(const std::vector<PlatformWindow>& windows) {
  std::vector<std::uint32_t> ids;
  for (const auto& window : windows) ids.push_back(window.windowId);
  return ids;
}

bool has(const std::vector<std::uint32_t>& ids, Window w) { return std::find(ids.begin(), ids.end(), w) != ids.end(); }

TEST(X11Catalogue, ManagedWindowsOfAProcessIncludeThoseOffScreen) {
  XvfbDisplay display;
  TestClient client(display);
  // The catalogue's connection opens the display named by DISPLAY.
  ::setenv("DISPLAY", display.name().c_str(), 1);
  windowcontrol::X11Connection connection;
  windowcontrol::X11Catalogue catalogue(connection);

  Window shown = client.create(TestClient::titled("Shown ✓").size(333, 111));
  Window minimized = client.create(TestClient::titled("Minimized"));
  Window elsewhere = client.create(TestClient::titled("Elsewhere"));
  Window ownerless = client.create(TestClient::titled("Ownerless").withoutPid());
  for (Window w : {shown, minimized, elsewhere, ownerless}) ASSERT_TRUE(waitUntil([&] { return client.managed(w, true); }));
  display.run("xdotool windowminimize " + std::to_string(minimized));
  display.run("wmctrl -i -r " + std::to_string(elsewhere) + " -t 1");
  ASSERT_TRUE(waitUntil([&] { return client.managed(minimized, false) && client.managed(elsewhere, false); }));

  auto onScreen = catalogue.shareableWindows();
  ASSERT_TRUE(onScreen);
  auto onScreenIds = idsOf(onScreen.value());
  EXPECT_TRUE(has(onScreenIds, shown));
  EXPECT_TRUE(has(onScreenIds, ownerless));
  EXPECT_FALSE(has(onScreenIds, minimized));
  EXPECT_FALSE(has(onScreenIds, elsewhere));

  auto own = catalogue.managedWindowsOf(getpid());
  auto ownIds = idsOf(own);
  EXPECT_TRUE(has(ownIds, shown));
  EXPECT_TRUE(has(ownIds, minimized));
  EXPECT_TRUE(has(ownIds, elsewhere));
  // Without _NET_WM_PID the X server still knows whose connection made it.
  EXPECT_TRUE(has(ownIds, ownerless));
  for (const auto& window : own) {
    ASSERT_TRUE(window.owner);
    EXPECT_EQ(window.owner->pid, getpid());
    EXPECT_EQ(window.owner->applicationName, "CatalogueTest");
    if (window.windowId == shown) {
      EXPECT_EQ(window.title, "Shown ✓");
      EXPECT_EQ(window.frame.width, 333);
      EXPECT_EQ(window.frame.height, 111);
      // The window manager's title bar sits above the client area.
      EXPECT_GT(window.frame.y, 0);
    }
  }
  // The test process is a regular application while it has a normal window.
  auto listed = catalogue.shareableWindows();
  ASSERT_TRUE(listed);
  auto owners = catalogue.owningApplications(listed.value());
  ASSERT_EQ(owners.size(), listed.value().size());
  auto shownAt = std::find_if(listed.value().begin(), listed.value().end(),
                              [&](const PlatformWindow& window) { return window.windowId == shown; });
  ASSERT_NE(shownAt, listed.value().end());
  const auto& self = owners[static_cast<std::size_t>(shownAt - listed.value().begin())];
  ASSERT_TRUE(self);
  EXPECT_EQ(self->pid, getpid());
  EXPECT_TRUE(self->regular);
  EXPECT_EQ(self->localizedName, "CatalogueTest");
  EXPECT_TRUE(catalogue.managedWindowsOf(1).empty());
}

TEST(X11Catalogue, AProcessWithoutWindowsHasALaunchDateUntilItEndsButIsNotListed) {
  XvfbDisplay display;
  ::setenv("DISPLAY", display.name().c_str(), 1);
  windowcontrol::X11Connection connection;
  windowcontrol::X11Catalogue catalogue(connection);
  BackgroundProcess sleeper({"sleep", "60"}, {});
  ASSERT_TRUE(waitUntil([&] { return catalogue.launchDate(sleeper.pid()).has_value(); }));
  auto first = catalogue.launchDate(sleeper.pid());
  auto again = catalogue.launchDate(sleeper.pid());
  ASSERT_TRUE(first && again);
  EXPECT_EQ(*first, *again);
  auto listed = catalogue.runningApplications();
  EXPECT_TRUE(std::none_of(listed.begin(), listed.end(), [&](const auto& app) { return app.pid == sleeper.pid(); }));
  sleeper.stop();
  EXPECT_FALSE(catalogue.launchDate(sleeper.pid()));
}

}  // namespace
}  // namespace kilvra::testing
