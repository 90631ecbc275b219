/*
 * Checks that a selection must still be proved to be the same window before input or a capture may
 * use it, with a scripted desktop in place of a real one. Most cases break one thing in the
 * fixture's desktop, state or request and then compare the message, the selection and the posted
 * input. input() and handle() send whole requests, while verified() and focus() are called
 * directly for the two later halves: finding the listed window, then pairing it with an accessible
 * one and bringing it forward. Cases share the fixture's state, so a loop that can end the
 * selection calls reset() first.
 */
#include <algorithm>
#include <functional>

#include "tests/window-control/unit/selection_fixture.h"
#include "window-control/logic/verification.h"

namespace kilvra::windowcontrol {
namespace {

// The tests compare these texts in full, so a new wording in the program has to be made here as
// well. One text can stand for several causes: a stale token, a vanished process and a missing
// selection all give the first.
const char* const changed = "The selected application changed. Select its window again.";
const char* const closed = "The selected window closed or is no longer visible.";
const char* const ambiguous = "The selected window cannot be identified unambiguously for input.";
const char* const notForward = "The selected window could not be brought forward.";
const char* const focusChanged = "Window focus changed; no input was sent.";

using Verification = SelectionFixture;

TEST_F(Verification, FailuresClearOrKeepTheSelectionAndPostNothing) {
  struct Case {
    const char* name;
    // Runs after reset() and before the request is sent, so it may change the desktop, the state
    // or the request itself.
    std::function<void(SelectionFixture&, Json&)> script;
    const char* message;
    // False where the selection itself is no longer good: token, process, lock or listed window.
    // True where the user can grant a permission or simply try again with the same window.
    bool selectionKept;
  };
  // Each row breaks a single condition, so its message shows which check stopped the request. The
  // relaunch row's date is the next double above 1000.5, the smallest difference a comparison
  // there can meet.
  const Case cases[] = {
      {"no selection", [](SelectionFixture& f, Json&) { f.state.selected.reset(); }, changed, false},
      {"other token", [](SelectionFixture&, Json& r) { r["generation"] = "generation-0"; }, changed, false},
      {"token not a string", [](SelectionFixture&, Json& r) { r["generation"] = 1; }, changed, false},
      {"process gone", [](SelectionFixture& f, Json&) { f.desktop.applications.clear(); }, changed, false},
      {"no launch date", [](SelectionFixture& f, Json&) { f.desktop.applications[0].launchDate.reset(); }, changed, false},
      {"relaunched under the same pid",
       [](SelectionFixture& f, Json&) { f.desktop.applications[0].launchDate = 1000.5000000000001; }, changed, false},
      {"no screen recording", [](SelectionFixture& f, Json&) { f.desktop.screenCapture = false; },
       "Enable Screen Recording for Kilvra in System Settings.", true},
      {"locked", [](SelectionFixture& f, Json&) { f.desktop.isLocked = true; },
       "Window control is paused while this Mac is locked.", false},
      {"window gone", [](SelectionFixture& f, Json&) { f.desktop.windows = std::vector<PlatformWindow>{}; }, closed, false},
      {"window owned by another process",
       [](SelectionFixture& f, Json&) { f.desktop.windows.value()[0].owner->pid = 101; }, closed, false},
      {"no accessibility", [](SelectionFixture& f, Json&) { f.desktop.accessibility = false; },
       "Enable Accessibility for Kilvra in System Settings.", true},
      {"windows unreadable", [](SelectionFixture& f, Json&) { f.desktop.accessible[pid] = std::nullopt; },
       "This application does not expose window control.", true},
      {"no accessible windows", [](SelectionFixture& f, Json&) { f.desktop.accessible[pid]->clear(); }, ambiguous, true},
      {"two matching windows",
       [](SelectionFixture& f, Json&) {
         // The twin has its own element but lies only 1.5 points to the right, inside the
         // two-point tolerance. Both then match the selected window, and the request has to fail
         // rather than pick one.
         auto twin = accessible();
         twin.element = 56;
         twin.position->x += 1.5;
         f.desktop.accessible[pid]->push_back(twin);
       },
       ambiguous, true},
      {"position unreadable", [](SelectionFixture& f, Json&) { (*f.desktop.accessible[pid])[0].position.reset(); }, ambiguous, true},
      {"other title", [](SelectionFixture& f, Json&) { (*f.desktop.accessible[pid])[0].title = "terminal"; }, ambiguous, true},
      {"activation refused", [](SelectionFixture& f, Json&) { f.desktop.activation = false; }, notForward, true},
      {"raise refused", [](SelectionFixture& f, Json&) { f.desktop.raising = false; }, notForward, true},
      {"another window keeps the focus", [](SelectionFixture& f, Json&) { f.desktop.focused = std::optional<std::uint64_t>(99); },
       focusChanged, true},
      {"focus unreadable", [](SelectionFixture& f, Json&) { f.desktop.focused = std::optional<std::uint64_t>(); }, focusChanged, true},
  };
  for (const auto& c : cases) {
    reset();
    // Carries no generation: only the two token rows set one, and the rows for later checks still
    // get past the token.
    Json request{{"kind", "text"}, {"text", "hello"}};
    c.script(*this, request);
    auto outcome = input(request);
    EXPECT_EQ(messageOf(outcome), c.message) << c.name;
    EXPECT_EQ(state.selected.has_value(), c.selectionKept) << c.name;
    EXPECT_TRUE(desktop.posted.empty()) << c.name;
  }
}

// The token and the process are proved before the lock is asked: the first
// request while locked is told so and ends the selection, every later one,
// unlocked again, is told the application changed; a stale token is told
// that even while locked.
TEST_F(Verification, TheLockIsCheckedAfterTheTokenAndTheFirstLockedRequestEndsTheSelection) {
  desktop.isLocked = true;
  EXPECT_EQ(messageOf(input({{"generation", "generation-0"}, {"kind", "text"}, {"text", "x"}})), changed);
  // The stale token has already ended the selection, so a new one is needed before a request can
  // get as far as the lock.
  reset();
  desktop.isLocked = true;
  EXPECT_EQ(messageOf(input({{"kind", "text"}, {"text", "x"}})), "Window control is paused while this Mac is locked.");
  desktop.isLocked = false;
  // Unlocking does not bring the selection back, so the same request now fails at the first check
  // instead of being typed.
  EXPECT_EQ(messageOf(input({{"kind", "text"}, {"text", "x"}})), changed);
  EXPECT_EQ(messageOf(handle(state, {{"operation", "capture"}, {"generation", "generation-1"}})), changed);
  EXPECT_TRUE(desktop.posted.empty());
}

// The desktop records its calls by name. Zero for both names shows that a stale token ends the
// request before the process or the window list is looked up.
TEST_F(Verification, TokenIsComparedBeforeAnyPlatformCall) {
  auto outcome = input({{"generation", "generation-0"}, {"kind", "text"}, {"text", "x"}});
  EXPECT_EQ(messageOf(outcome), changed);
  // Only the version gate of the request runner may have asked anything.
  EXPECT_EQ(desktop.count("launchDate"), 0);
  EXPECT_EQ(desktop.count("shareableWindows"), 0);
}

TEST_F(Verification, VerifiedYieldsTheFreshWindowAndKeepsTheSelection) {
  auto moved = window();
  moved.frame.x = 300;
  PlatformWindow other = window();
  other.windowId = 8;
  // Window 8 comes first, so taking the head of the list would fail. Window 7 is listed twice, at
  // x 300 and then unmoved, which tells the first match from the last.
  desktop.windows = std::vector<PlatformWindow>{other, moved, window()};
  auto outcome = verified(state, "generation-1");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->window.windowId, 7u);
  EXPECT_EQ(outcome->window.frame.x, 300);  // the first listed match, as listed now
  EXPECT_EQ(outcome->selection.generation, "generation-1");
  EXPECT_TRUE(state.selected);
}

TEST_F(Verification, FrameToleranceIsStrictlyBelowTwoPoints) {
  struct Case {
    double dx, dy, dw, dh;
    bool kept;
  };
  // Offsets are added to a window at 100, 200 of 800 by 600: 1.99 puts x at 101.99 and matches,
  // 2.0 puts it at 102 and does not. The last row is off in all four values at once and still
  // matches, because each is held to the limit on its own and the differences are not added up.
  const Case cases[] = {
      {1.99, 0, 0, 0, true}, {2.0, 0, 0, 0, false}, {-1.99, 0, 0, 0, true}, {-2.0, 0, 0, 0, false},
      {0, 2.0, 0, 0, false}, {0, 0, 2.0, 0, false}, {0, 0, 0, -2.0, false}, {1.5, -1.5, 1.9, -1.9, true},
  };
  for (const auto& c : cases) {
    auto candidate = accessible();
    candidate.position = Point{100 + c.dx, 200 + c.dy};
    candidate.size = Point{800 + c.dw, 600 + c.dh};
    desktop.accessible[pid] = std::vector<AccessibleWindow>{candidate};
    // The selection can be dereferenced in each round without a reset(), since an ambiguous match
    // keeps it.
    auto outcome = focus(state, window(), *state.selected);
    EXPECT_EQ(outcome.ok(), c.kept) << c.dx << " " << c.dy << " " << c.dw << " " << c.dh;
    if (!outcome) {
      EXPECT_EQ(outcome.failure().message, ambiguous);
    }
  }
}

TEST_F(Verification, MissingTitlesMatchOnlyAnEmptyOrMissingTitle) {
  struct Case {
    std::optional<std::string> platformTitle;
    std::optional<std::string> accessibleTitle;
    bool kept;
  };
  // A missing title and an empty one count as equal, but a missing title is no wildcard: it fails
  // against "Terminal" from either side. The last row has a title outside ASCII on both sides.
  const Case cases[] = {
      {std::nullopt, std::nullopt, true}, {"", std::nullopt, true},        {std::nullopt, "", true},
      {"Terminal", std::nullopt, false},  {std::nullopt, "Terminal", false}, {"Tërminal", "Tërminal", true},
  };
  for (const auto& c : cases) {
    auto platform = window();
    platform.title = c.platformTitle;
    auto candidate = accessible();
    candidate.title = c.accessibleTitle;
    desktop.accessible[pid] = std::vector<AccessibleWindow>{candidate};
    EXPECT_EQ(focus(state, platform, *state.selected).ok(), c.kept);
  }
}

TEST_F(Verification, FocusSkipsUnusableCandidatesAndRaisesTheOneMatch) {
  auto noSize = accessible();
  noSize.element = 60;
  noSize.size.reset();
  auto elsewhere = accessible();
  elsewhere.element = 61;
  elsewhere.position = Point{500, 500};
  // The usable window stands last, so the search has to pass over one without a size and one at
  // another place instead of giving up at the first.
  desktop.accessible[pid] = std::vector<AccessibleWindow>{noSize, elsewhere, accessible()};
  auto outcome = focus(state, window(), *state.selected);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome.value(), element);
  EXPECT_EQ(desktop.lastFocusRequest, element);
  const std::vector<std::string> order{"activate", "raise", "setFocusedWindow", "focusedWindow"};
  std::vector<std::string> seen;
  for (const auto& call : desktop.calls) {
    // Other recorded calls are dropped, but repeats are kept, so the comparison fails if one of
    // the four steps is missing, out of order or done twice.
    if (std::find(order.begin(), order.end(), call) != order.end()) seen.push_back(call);
  }
  EXPECT_EQ(seen, order);
}

}  // namespace
}  // namespace kilvra::windowcontrol
