// sway's IPC tree and the Wayland protocols as this backend uses them,
// against a real headless sway with a foot terminal and an XWayland xterm.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "common/utf8.h"
#include "tests/support/root_only.h"
#include "tests/window-control/wlroots/headless_sway.h"
#include "window-control/wlroots/sway_ipc.h"
#include "window-control/wlroots/sway_tree.h"
#include "window-control/wlroots/wayland_client.h"
#include "window-control/x11/xwayland_focus.h"

namespace kilvra::testing {
namespace {

using windowcontrol::wlroots::SwayIpc;
using windowcontrol::wlroots::WaylandClient;

class WlrootsClients : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::getuid() != 0) return;
    sway = new HeadlessSway();
    if (!sway->running()) return;
    for (const std::string& variable : sway->environment()) ::putenv(::strdup(variable.c_str()));
    // Raw terminals, so every byte typed reaches the file as it arrives.
    sway->exec("foot -T footcat -- sh -c 'stty raw -echo; exec cat > " + sway->userFile("foot.txt") + "'");
    sway->exec("xterm -T xtermcat -e sh -c 'stty raw -echo; exec cat > " + sway->userFile("xterm.txt") + "'");
    sway->waitForView("footcat");
    sway->waitForXView("xtermcat");
    // Made once and kept, as the program keeps its own: a keyboard made
    // just before its first keys can lose them.
    client = WaylandClient::connect().release();
  }
  static void TearDownTestSuite() {
    delete client;
    client = nullptr;
    delete sway;
    sway = nullptr;
  }
  void SetUp() override {
    KILVRA_ROOT_ONLY("sway runs as a spare user, which only root can switch to");
    ASSERT_TRUE(sway && sway->running()) << "headless sway did not start";
  }

  windowcontrol::wlroots::SwayTree tree() {
    // This test runs as root and sway as its spare user: the listener is
    // the test's own sway, which the same-user rule would not accept.
    SwayIpc ipc(*windowcontrol::wlroots::swaySocketPath(), [](int) { return true; });
    auto reply = ipc.ask(SwayIpc::getTree);
    EXPECT_TRUE(reply.has_value());
    auto parsed = windowcontrol::wlroots::parseTree(reply.value_or(nlohmann::json()));
    EXPECT_TRUE(parsed.has_value());
    return parsed.value_or(windowcontrol::wlroots::SwayTree{});
  }

  const windowcontrol::wlroots::SwayView* viewTitled(const windowcontrol::wlroots::SwayTree& from,
                                                       const std::string& title) {
    for (const auto& view : from.views) {
      if (view.title == title) return &view;
    }
    return nullptr;
  }

  // Focuses the view titled `title` through IPC and waits until sway
  // reports it, and for an XWayland window until XWayland has the X focus
  // there too (sway sets it over another connection than the keys take).
  void focus(const std::string& title) {
    ASSERT_TRUE(sway->command("[title=\"^" + title + "$\"] focus"));
    ASSERT_TRUE(sway->waitUntil(title, [](const nlohmann::json& view) { return view.value("focused", false); }));
    auto now = tree();
    const auto* view = viewTitled(now, title);
    ASSERT_NE(view, nullptr);
    if (!view->xWindow) return;
    windowcontrol::wlroots::XwaylandFocus xFocus;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!xFocus.focusedOn(*view->xWindow) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(xFocus.focusedOn(*view->xWindow)) << title;
  }

  static HeadlessSway* sway;
  static WaylandClient* client;
};

HeadlessSway* WlrootsClients::sway = nullptr;
WaylandClient* WlrootsClients::client = nullptr;

TEST_F(WlrootsClients, TheTreeNamesNativeAndXWaylandWindowsWithTheirProcesses) {
  auto now = tree();
  const auto* foot = viewTitled(now, "footcat");
  const auto* xterm = viewTitled(now, "xtermcat");
  ASSERT_NE(foot, nullptr);
  ASSERT_NE(xterm, nullptr);
  EXPECT_EQ(foot->application, "foot");
  EXPECT_FALSE(foot->xwayland);
  EXPECT_EQ(xterm->application, "XTerm");
  EXPECT_TRUE(xterm->xwayland);
  EXPECT_TRUE(xterm->xWindow);
  EXPECT_FALSE(foot->xWindow);
  ASSERT_TRUE(foot->pid && xterm->pid);
  EXPECT_NE(*foot->pid, *xterm->pid);
  // Both tiled side by side on the one output, neither covering the other.
  EXPECT_EQ(foot->output, "HEADLESS-1");
  EXPECT_FALSE(windowcontrol::wlroots::covered(now, *foot));
  EXPECT_FALSE(windowcontrol::wlroots::covered(now, *xterm));
  const double midY = foot->frame.y + foot->frame.height / 2;
  EXPECT_EQ(windowcontrol::wlroots::viewAt(now, foot->frame.x + 1, midY), foot);
  EXPECT_EQ(windowcontrol::wlroots::viewAt(now, xterm->frame.x + 1, midY), xterm);
}

TEST_F(WlrootsClients, TheVirtualKeyboardTypesExactUnicodeIntoWaylandAndXWaylandWindows) {
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->canType());
  // Return arrives as a carriage return in a raw terminal.
  const std::string text = "Grüße, café à l'œil ñ — 中文字 日本語 한국어 👩‍💻 🇫🇷 tab\there\r";
  for (const auto& [title, file] : {std::pair{"footcat", "foot.txt"}, std::pair{"xtermcat", "xterm.txt"}}) {
    focus(title);
    ASSERT_TRUE(client->type(utf8::codePoints(text, utf8::Replacement::maximalSubpart))) << title;
    EXPECT_EQ(sway->waitForFile(sway->userFile(file), text.size()), text) << title;
  }
}

TEST_F(WlrootsClients, AScreenCopyOfAWindowRegionHasItsSize) {
  ASSERT_TRUE(client && client->canCopy());
  auto now = tree();
  const auto* foot = viewTitled(now, "footcat");
  ASSERT_NE(foot, nullptr);
  windowcontrol::wlroots::OutputPixels pixels;
  int askedWidth = 0;
  auto outcome = client->copy(foot->output, foot->frame, [&](int width, int height) {
    askedWidth = width;
    return height > 0;
  }, pixels);
  ASSERT_EQ(outcome, WaylandClient::CopyOutcome::copied);
  EXPECT_EQ(askedWidth, static_cast<int>(foot->frame.width));
  EXPECT_EQ(pixels.width, static_cast<int>(foot->frame.width));
  EXPECT_EQ(pixels.height, static_cast<int>(foot->frame.height));
  // A refused size reads nothing.
  EXPECT_EQ(client->copy(foot->output, foot->frame, [](int, int) { return false; }, pixels),
            WaylandClient::CopyOutcome::refused);
  EXPECT_EQ(client->copy("NO-SUCH-OUTPUT", foot->frame, [](int, int) { return true; }, pixels),
            WaylandClient::CopyOutcome::noOutput);
}

}  // namespace
}  // namespace kilvra::testing
