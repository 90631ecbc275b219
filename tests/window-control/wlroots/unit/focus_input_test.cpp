// Focus and input on sway against a scripted sway: what the checks around
// each stroke, click and scroll answer when the focus or a window moves at
// the moment sway and the Wayland connection cannot hold it still.
#include <gtest/gtest.h>

#include <ostream>

#include "window-control/wlroots/fake_input_port.h"
#include "window-control/wlroots/input.h"

namespace kilvra::windowcontrol {

void PrintTo(Delivery delivery, std::ostream* out) {
  static const char* const names[] = {"delivered", "heldBack", "failed", "unavailable"};
  *out << names[static_cast<int>(delivery)];
}

namespace wlroots {
namespace {

constexpr std::int32_t editorPid = 100;
constexpr std::int64_t target = 10;       // the editor's window input is aimed at
constexpr std::int64_t sameProcess = 11;  // a second window of the editor
constexpr std::int64_t otherProcess = 12;
// Two XWayland windows of one X client.
constexpr std::int32_t xClientPid = 300;
constexpr std::int64_t xTarget = 20;
constexpr std::int64_t xOther = 21;
constexpr std::uint32_t xTargetWindow = 0x400001;
constexpr std::uint32_t xOtherWindow = 0x400020;

AccessibleWindow windowOf(std::int64_t conId) {
  AccessibleWindow window;
  window.element = static_cast<std::uint64_t>(conId);
  return window;
}

SwayView view(std::int64_t conId, std::int32_t pid, LayoutRect frame, bool floating = false) {
  SwayView made;
  made.conId = conId;
  made.pid = pid;
  made.frame = frame;
  made.floating = floating;
  made.output = "HEADLESS-1";
  return made;
}

SwayView xView(std::int64_t conId, std::uint32_t xWindow, LayoutRect frame) {
  SwayView made = view(conId, xClientPid, frame);
  made.xwayland = true;
  made.xWindow = xWindow;
  return made;
}

// The editor's window on the left half, its second window and another
// program's on the right, the X client's two windows below; the target has
// the focus.
class SwayFocusInput : public ::testing::Test {
 protected:
  void SetUp() override {
    sway = FakeInputPort{};
    sway.screen.outputs.push_back({"HEADLESS-1", LayoutRect{0, 0, 1280, 1600}, 1});
    sway.screen.views = {
        view(target, editorPid, {0, 0, 640, 800}),
        view(sameProcess, editorPid, {640, 0, 640, 400}),
        view(otherProcess, 200, {640, 400, 640, 400}),
        xView(xTarget, xTargetWindow, {0, 800, 640, 800}),
        xView(xOther, xOtherWindow, {640, 800, 640, 800}),
    };
    sway.focus(target);
  }

  // Puts `conId`'s window in front of everything, floating over `frame`.
  void floatOver(std::int64_t conId, LayoutRect frame) {
    auto& views = sway.screen.views;
    for (auto at = views.begin(); at != views.end(); ++at) {
      if (at->conId != conId) continue;
      SwayView moved = *at;
      views.erase(at);
      moved.frame = frame;
      moved.floating = true;
      views.insert(views.begin(), moved);
      return;
    }
  }

  static WindowPoint pointAt(double x, double y) { return WindowPoint{{0, 0}, {x, y}}; }

  FakeInputPort sway;
  WlrootsInput input{sway};
  const KeyStroke text{std::nullopt, {}, U"hello"};
  const KeyStroke enter{NamedKey::enter, {Modifier::control}, U""};
};

TEST_F(SwayFocusInput, KeysAreDeliveredOnlyWhenTheFocusStillHoldsOnceTheyAreHandled) {
  for (const KeyStroke& stroke : {text, enter}) {
    sway.sent.clear();
    EXPECT_EQ(input.deliverKeys(editorPid, target, stroke), Delivery::delivered);
    EXPECT_EQ(sway.sent.size(), 1u);
  }
  // The focus moves while the keys are on their way: they went out, but may
  // have met the other window.
  struct Case {
    const char* what;
    std::function<void(FakeInputPort&)> move;
  } cases[] = {
      {"to the editor's second window", [](FakeInputPort& s) { s.focus(sameProcess); }},
      {"to another program", [](FakeInputPort& s) { s.focus(otherProcess); }},
      {"to no window", [](FakeInputPort& s) { s.focus(0); }},
  };
  for (const Case& c : cases) {
    for (const KeyStroke& stroke : {text, enter}) {
      SetUp();
      sway.sent.clear();
      sway.whileSending = c.move;
      EXPECT_EQ(input.deliverKeys(editorPid, target, stroke), Delivery::failed) << c.what;
      EXPECT_EQ(sway.sent.size(), 1u) << c.what;
      sway.whileSending = nullptr;
    }
  }
}

TEST_F(SwayFocusInput, KeysAreHeldBackWhenAnotherWindowHasTheFocusBeforeThey) {
  for (std::int64_t holder : {sameProcess, otherProcess}) {
    sway.focus(holder);
    EXPECT_EQ(input.deliverKeys(editorPid, target, text), Delivery::heldBack) << holder;
  }
  EXPECT_TRUE(sway.sent.empty());
}

TEST_F(SwayFocusInput, KeysForAnXWaylandWindowWaitForXWaylandsOwnFocus) {
  // sway has focused the target, but XWayland still has its X focus on the
  // window before: the keys would reach that one.
  sway.focus(xTarget, false);
  sway.xFocus = xOtherWindow;
  EXPECT_EQ(input.deliverKeys(xClientPid, xTarget, text), Delivery::heldBack);
  EXPECT_EQ(input.deliverKeys(xClientPid, xTarget, enter), Delivery::heldBack);
  EXPECT_TRUE(sway.sent.empty());
  // XWayland moving its focus away while the keys go out is seen too.
  sway.xFocus = xTargetWindow;
  sway.whileSending = [](FakeInputPort& s) { s.xFocus = xOtherWindow; };
  EXPECT_EQ(input.deliverKeys(xClientPid, xTarget, text), Delivery::failed);
  sway.whileSending = nullptr;
  sway.xFocus = xTargetWindow;
  EXPECT_EQ(input.deliverKeys(xClientPid, xTarget, text), Delivery::delivered);
}

TEST_F(SwayFocusInput, RaisingIsConfirmedOnlyWhenTheWindowItselfHoldsTheFocus) {
  sway.focus(otherProcess);
  EXPECT_TRUE(input.raise(windowOf(target)));
  EXPECT_EQ(sway.commands, std::vector<std::string>{"[con_id=10] focus"});
  // sway takes the command but the focus stays where it is (a fullscreen
  // window, a window that takes it back): whatever holds it is not the one.
  sway.obeysFocus = false;
  for (std::int64_t holder : {sameProcess, otherProcess}) {
    sway.focus(holder);
    EXPECT_FALSE(input.raise(windowOf(target))) << holder;
  }
}

TEST_F(SwayFocusInput, RaisingAnXWaylandWindowWaitsForXWaylandsFocusToo) {
  sway.focus(xOther);
  sway.xFollowsFocus = false;
  // XWayland's focus arrives three reads after sway's.
  sway.onTreeRead = [](FakeInputPort& s) {
    if (s.treeReads == 3) s.xFocus = xTargetWindow;
  };
  EXPECT_TRUE(input.raise(windowOf(xTarget)));
  EXPECT_GE(sway.treeReads, 3);
  // It never arrives: the X client's other window would take the keys.
  sway.focus(xOther);
  sway.onTreeRead = nullptr;
  EXPECT_FALSE(input.raise(windowOf(xTarget)));
  EXPECT_EQ(sway.xFocus, xOtherWindow);
}

TEST_F(SwayFocusInput, AClickOrScrollGoesOnlyWhereItsPointShowsTheTargetItself) {
  EXPECT_EQ(input.deliverClick(editorPid, target, pointAt(100, 50)), Delivery::delivered);
  EXPECT_EQ(input.deliverScroll(editorPid, target, pointAt(100, 50), 80), Delivery::delivered);
  EXPECT_EQ(sway.sent, (std::vector<std::string>{"click 100,50", "scroll 100,50 2"}));
  sway.sent.clear();
  // The editor's second window floats over the point: the same process, but
  // not the window the host named.
  for (std::int64_t cover : {sameProcess, otherProcess}) {
    SetUp();
    floatOver(cover, {50, 20, 300, 200});
    EXPECT_EQ(input.deliverClick(editorPid, target, pointAt(100, 50)), Delivery::heldBack) << cover;
    EXPECT_EQ(input.deliverScroll(editorPid, target, pointAt(100, 50), 80), Delivery::heldBack) << cover;
    EXPECT_TRUE(sway.sent.empty()) << cover;
    // Beside the cover the point shows the target.
    EXPECT_EQ(input.deliverClick(editorPid, target, pointAt(500, 500)), Delivery::delivered) << cover;
  }
}

TEST_F(SwayFocusInput, AWindowThatComesOverThePointWhileTheClickGoesOutFailsIt) {
  for (std::int64_t cover : {sameProcess, otherProcess}) {
    SetUp();
    sway.whileSending = [this, cover](FakeInputPort&) { floatOver(cover, {50, 20, 300, 200}); };
    EXPECT_EQ(input.deliverClick(editorPid, target, pointAt(100, 50)), Delivery::failed) << cover;
    SetUp();
    sway.whileSending = [this, cover](FakeInputPort&) { floatOver(cover, {50, 20, 300, 200}); };
    EXPECT_EQ(input.deliverScroll(editorPid, target, pointAt(100, 50), -40), Delivery::failed) << cover;
    EXPECT_EQ(sway.sent, std::vector<std::string>{"scroll 100,50 -1"}) << cover;
    sway.whileSending = nullptr;
  }
}

}  // namespace
}  // namespace wlroots
}  // namespace kilvra::windowcontrol
