/*
 * Feeds hand-built JSON answers through parseWindowList and checks the list that comes out. The
 * parser orders windows front-most first, and the other calls work on that list: windowAt looks up
 * the window under a point, while WindowNumbers writes a number into each window and later maps a
 * number back to its id. A numbering therefore needs a parsed list first, and idOf answers by the
 * list numbered last. No running desktop is needed.
 */
#include "window-control/kde/window_list.h"

#include <gtest/gtest.h>

namespace kilvra::windowcontrol {
namespace {

// The id doubles as the title. The optional keys "minimized" and "x11" are left out, so a case
// that needs them adds them to the returned object.
Json entry(const std::string& id, int stacking, double x, double y, double width, double height) {
  return Json{{"id", id}, {"pid", 10}, {"title", id}, {"x", x}, {"y", y}, {"width", width}, {"height", height},
              {"stacking", stacking}, {"normal", true}, {"onDesktop", true}};
}

// Stacking 2, 1, 0 gives {b}, {c}, {a}, whatever the order in the answer. The entry with a text
// pid and the bare string are dropped without failing the rest.
TEST(WindowListTest, WindowsComeFrontMostFirstAndMalformedEntriesAreLeftOut) {
  Json answer{{"active", "{b}"},
              {"windows",
               {entry("{a}", 0, 0, 0, 100, 100), entry("{b}", 2, 0, 0, 100, 100), entry("{c}", 1, 0, 0, 100, 100),
                Json{{"id", "{d}"}, {"pid", "ten"}}, Json("not an object")}}};
  auto list = parseWindowList(answer);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->windows.size(), 3u);
  EXPECT_EQ(list->windows[0].id, "{b}");
  EXPECT_EQ(list->windows[1].id, "{c}");
  EXPECT_EQ(list->windows[2].id, "{a}");
  EXPECT_EQ(list->active, "{b}");
  // An answer without a window list gives no list at all, which a caller can tell from a desktop
  // with no windows.
  EXPECT_FALSE(parseWindowList(Json{{"error", "unknown task"}}));
}

// Two entries of one id (where they differ, which is the window?) are both
// left out, so no number is given to a window that cannot be proved.
TEST(WindowListTest, AnIdNamedTwiceIsLeftOutAltogether) {
  // This answer also has no "active" key, and the list must still parse.
  Json answer{{"windows",
               {entry("{a}", 0, 0, 0, 100, 100), entry("{b}", 1, 40, 40, 50, 50), entry("{b}", 3, 40, 40, 50, 50)}}};
  auto list = parseWindowList(answer);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->windows.size(), 1u);
  EXPECT_EQ(list->windows[0].id, "{a}");
  WindowNumbers numbers;
  // number() fills in the number field of the list's own windows, so it has to run before the
  // number is read below.
  numbers.number(*list);
  EXPECT_EQ(numbers.idOf(list->windows[0].number), "{a}");
}

TEST(WindowListTest, AnXWaylandWindowCarriesItsXWindow) {
  Json x11 = entry("{x}", 0, 0, 0, 100, 100);
  x11["x11"] = 0x1200007;
  Json wayland = entry("{w}", 1, 0, 0, 100, 100);
  wayland["x11"] = 0;
  Json wrong = entry("{n}", 2, 0, 0, 100, 100);
  // Converted unchecked to an unsigned 32-bit id, -5 would become 0xFFFFFFFB, not 0.
  wrong["x11"] = -5;
  Json huge = entry("{h}", 3, 0, 0, 100, 100);
  huge["x11"] = 1LL << 40;
  auto list = parseWindowList(Json{{"active", ""}, {"windows", {x11, wayland, wrong, huge}}});
  ASSERT_TRUE(list);
  ASSERT_EQ(list->windows.size(), 4u);
  // Front-most first: {h}, {n}, {w}, {x}. An X window that is no 32-bit id counts as none.
  EXPECT_EQ(list->windows[0].x11, 0u);
  EXPECT_EQ(list->windows[1].x11, 0u);
  EXPECT_EQ(list->windows[2].x11, 0u);
  EXPECT_EQ(list->windows[3].x11, 0x1200007u);
}

TEST(WindowListTest, ThePointShowsTheFrontMostWindowOnScreenThatHoldsIt) {
  // At stacking 5 this window would win at (10, 10) and (45, 45) if minimized windows were not
  // passed over.
  Json minimized = entry("{front}", 5, 0, 0, 50, 50);
  minimized["minimized"] = true;
  auto list = parseWindowList(Json{{"windows", {minimized, entry("{over}", 3, 40, 40, 20, 20),
                                                entry("{under}", 1, 0, 0, 100, 100)}}});
  ASSERT_TRUE(list);
  EXPECT_EQ(windowAt(*list, 10, 10)->id, "{under}");  // the minimized one does not show
  EXPECT_EQ(windowAt(*list, 45, 45)->id, "{over}");
  // {over} starts at 40 and is 20 wide, so it covers 40 to 59; 60 already belongs to {under}.
  EXPECT_EQ(windowAt(*list, 60, 60)->id, "{under}");  // the right and bottom edges are outside
  EXPECT_EQ(windowAt(*list, 100, 50), nullptr);
}

TEST(WindowListTest, NumbersStayWithTheirWindowsAndAreNeverReused) {
  WindowNumbers numbers;
  auto first = parseWindowList(Json{{"windows", {entry("{a}", 1, 0, 0, 9, 9), entry("{b}", 0, 0, 0, 9, 9)}}});
  numbers.number(*first);
  const std::uint32_t a = first->windows[0].number;
  const std::uint32_t b = first->windows[1].number;
  EXPECT_NE(a, b);
  // {a} moves from index 0 to index 1, behind the new {c}, so a number tied to the position would
  // fail here.
  auto second = parseWindowList(Json{{"windows", {entry("{c}", 1, 0, 0, 9, 9), entry("{a}", 0, 0, 0, 9, 9)}}});
  numbers.number(*second);
  EXPECT_EQ(second->windows[1].number, a);
  const std::uint32_t c = second->windows[0].number;
  EXPECT_NE(c, a);
  // {b} disappears in the same call that brings {c}, yet its number must not pass to the newcomer.
  EXPECT_NE(c, b);
  EXPECT_EQ(numbers.idOf(a), "{a}");
  EXPECT_FALSE(numbers.idOf(b));  // {b} has gone
}

}  // namespace
}  // namespace kilvra::windowcontrol
