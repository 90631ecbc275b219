#include "window-control/wlroots/sway_tree.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kilvra::windowcontrol::wlroots {
namespace {

using Json = nlohmann::json;

Json rect(int x, int y, int width, int height) { return {{"x", x}, {"y", y}, {"width", width}, {"height", height}}; }

Json view(int id, const char* title, int x, int y, int width, int height, bool visible = true) {
  return {{"id", id},       {"type", "con"},  {"name", title},          {"pid", 1000 + id},
          {"app_id", "foot"}, {"shell", "xdg_shell"}, {"visible", visible}, {"focused", false},
          {"rect", rect(x, y, width, height)},        {"window_rect", rect(0, 0, width, height)},
          {"fullscreen_mode", 0}, {"nodes", Json::array()}, {"floating_nodes", Json::array()}};
}

Json workspace(Json nodes, Json floating = Json::array()) {
  return {{"id", 50}, {"type", "workspace"}, {"name", "1"}, {"rect", rect(0, 0, 1280, 800)},
          {"nodes", std::move(nodes)}, {"floating_nodes", std::move(floating)}};
}

Json output(const char* name, int x, Json workspaces) {
  return {{"id", 3}, {"type", "output"}, {"name", name}, {"rect", rect(x, 0, 1280, 800)}, {"scale", 1.0},
          {"nodes", std::move(workspaces)}};
}

Json root(Json outputs) { return {{"id", 1}, {"type", "root"}, {"name", "root"}, {"nodes", std::move(outputs)}}; }

// Two tiled windows side by side, a floating one over the left one, a
// window on a workspace not shown and one in the scratchpad.
Json desktop() {
  Json xterm = view(5, "xterm", 640, 0, 640, 800);
  xterm.erase("app_id");
  xterm["shell"] = "xwayland";
  xterm["window_properties"] = {{"class", "XTerm"}, {"instance", "xterm"}};
  xterm["focused"] = true;
  Json left = view(4, "left", 0, 0, 640, 800);
  // sway's rect holds the border and title bar; window_rect the content within.
  left["rect"] = rect(0, 0, 640, 800);
  left["window_rect"] = rect(2, 24, 636, 774);
  Json floating = {{"id", 60}, {"type", "floating_con"}, {"name", "dialog"}, {"pid", 1060}, {"app_id", "zenity"},
                   {"shell", "xdg_shell"}, {"visible", true}, {"rect", rect(100, 100, 200, 150)},
                   {"window_rect", rect(0, 0, 200, 150)}, {"nodes", Json::array()}};
  Json lower = floating;
  lower["id"] = 61;
  lower["name"] = "lower dialog";
  lower["rect"] = rect(150, 120, 200, 150);
  Json hidden = view(7, "elsewhere", 0, 0, 1280, 800, false);
  Json scratch = view(8, "scratch", 0, 0, 500, 500, false);
  Json scratchpad = output("__i3", 0, Json::array({workspace(Json::array(), Json::array({scratch}))}));
  Json split = {{"id", 40}, {"type", "con"}, {"name", nullptr}, {"rect", rect(0, 0, 1280, 800)},
                {"nodes", Json::array({left, xterm})}, {"floating_nodes", Json::array()}};
  Json shown = workspace(Json::array({split}), Json::array({lower, floating}));
  Json other = workspace(Json::array({hidden}));
  return root(Json::array({scratchpad, output("HEADLESS-1", 0, Json::array({shown, other}))}));
}

TEST(SwayTree, ViewsAreTheShownWindowsFrontMostFirstWithTheirContentRectangles) {
  auto tree = parseTree(desktop());
  ASSERT_TRUE(tree);
  std::vector<std::int64_t> order;
  for (const SwayView& view : tree->views) order.push_back(view.conId);
  // The last floating container is on top, then the floating one below it, then the tiled ones.
  EXPECT_EQ(order, (std::vector<std::int64_t>{60, 61, 4, 5}));
  const SwayView* left = findView(*tree, 4);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->frame.x, 2);
  EXPECT_EQ(left->frame.y, 24);
  EXPECT_EQ(left->frame.width, 636);
  EXPECT_EQ(left->frame.height, 774);
  EXPECT_EQ(left->pid, 1004);
  EXPECT_EQ(left->output, "HEADLESS-1");
  const SwayView* xterm = findView(*tree, 5);
  ASSERT_NE(xterm, nullptr);
  EXPECT_TRUE(xterm->xwayland);
  EXPECT_EQ(xterm->application, "XTerm");
  EXPECT_EQ(focusedView(*tree), xterm);
  EXPECT_TRUE(findView(*tree, 60)->floating);
  // Hidden windows (another workspace, the scratchpad) are not shown, but their applications run.
  ASSERT_EQ(tree->hidden.size(), 2u);
  EXPECT_EQ(findView(*tree, 7), nullptr);
  // The scratchpad's output is not an output anything is shown on.
  ASSERT_EQ(tree->outputs.size(), 1u);
  EXPECT_EQ(tree->outputs[0].name, "HEADLESS-1");
}

TEST(SwayTree, CoveredAndTheWindowAtAPointFollowTheDrawingOrder) {
  auto tree = parseTree(desktop());
  ASSERT_TRUE(tree);
  struct Case {
    double x, y;
    std::int64_t shown;  // 0: none
  } cases[] = {
      {120, 110, 60},   // the top floating window
      {320, 260, 61},   // only the lower floating one is there
      {20, 500, 4},     // the tiled window on the left
      {1, 1, 0},        // the left window's title bar: no content there
      {700, 10, 5},     // the xterm
      {1279, 799, 5},   // its last pixel
      {1280, 799, 0},   // past the output
  };
  for (const Case& c : cases) {
    const SwayView* view = viewAt(*tree, c.x, c.y);
    EXPECT_EQ(view ? view->conId : 0, c.shown) << c.x << "," << c.y;
  }
  EXPECT_FALSE(covered(*tree, *findView(*tree, 60)));
  EXPECT_TRUE(covered(*tree, *findView(*tree, 61)));
  EXPECT_TRUE(covered(*tree, *findView(*tree, 4)));
  EXPECT_FALSE(covered(*tree, *findView(*tree, 5)));
}

TEST(SwayTree, AFullscreenWindowIsInFrontOfEverythingOnItsOutput) {
  Json tree = desktop();
  Json& left = tree["nodes"][1]["nodes"][0]["nodes"][0]["nodes"][0];
  ASSERT_EQ(left["id"], 4);
  left["fullscreen_mode"] = 1;
  left["rect"] = rect(0, 0, 1280, 800);
  left["window_rect"] = rect(0, 0, 1280, 800);
  auto parsed = parseTree(tree);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->views.front().conId, 4);
  EXPECT_FALSE(covered(*parsed, *findView(*parsed, 4)));
  EXPECT_TRUE(covered(*parsed, *findView(*parsed, 5)));
  EXPECT_EQ(viewAt(*parsed, 700, 10)->conId, 4);
}

TEST(SwayTree, LayoutBoundsSpanEveryOutput) {
  Json tree = desktop();
  tree["nodes"].push_back(output("HEADLESS-2", 1280, Json::array({workspace(Json::array())})));
  auto parsed = parseTree(tree);
  ASSERT_TRUE(parsed);
  LayoutRect bounds = layoutBounds(*parsed);
  EXPECT_EQ(bounds.x, 0);
  EXPECT_EQ(bounds.width, 2560);
  EXPECT_EQ(bounds.height, 800);
  ASSERT_NE(outputNamed(*parsed, "HEADLESS-2"), nullptr);
  EXPECT_EQ(outputNamed(*parsed, "HEADLESS-2")->rect.x, 1280);
}

TEST(SwayTree, OtherShapesAreRefusedOrSkippedWithoutFailing) {
  EXPECT_FALSE(parseTree(Json::array()));
  EXPECT_FALSE(parseTree(Json{{"type", "output"}}));
  EXPECT_FALSE(parseTree(Json{{"type", "root"}}));
  // A view without a rect, a pid out of range and a missing title.
  Json odd = desktop();
  Json& split = odd["nodes"][1]["nodes"][0]["nodes"][0];
  split["nodes"][0].erase("rect");
  split["nodes"][1]["pid"] = 5000000000LL;
  split["nodes"][1]["name"] = nullptr;
  auto parsed = parseTree(odd);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(findView(*parsed, 4), nullptr);
  ASSERT_NE(findView(*parsed, 5), nullptr);
  EXPECT_FALSE(findView(*parsed, 5)->pid);
  EXPECT_FALSE(findView(*parsed, 5)->title);
}

}  // namespace
}  // namespace kilvra::windowcontrol::wlroots
