/*
 * Turns sway's get_tree reply into flat lists of windows and outputs, and answers questions about
 * them. parseTree() takes the outputs in the reply's order and has a Walk descend each workspace;
 * hidden windows go straight into the shared tree, visible ones into two lists per output that are
 * joined with fullscreen first. viewAt() and covered() depend on that front-to-back order. A
 * malformed field gives a default or leaves out its window or output; only a wrong root fails the
 * whole parse. The lookups return pointers into the tree, valid while its lists stay unchanged.
 */
#include "window-control/wlroots/sway_tree.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kilvra::windowcontrol::wlroots {
namespace {

using Json = nlohmann::json;

// All four numbers must be there: a rectangle with one missing is refused whole, not filled up
// with zeros.
std::optional<LayoutRect> rectOf(const Json& node, const char* key) {
  auto found = node.find(key);
  if (found == node.end() || !found->is_object()) return std::nullopt;
  LayoutRect rect;
  for (auto [name, field] : {std::pair{"x", &rect.x}, std::pair{"y", &rect.y}, std::pair{"width", &rect.width},
                             std::pair{"height", &rect.height}}) {
    auto value = found->find(name);
    if (value == found->end() || !value->is_number()) return std::nullopt;
    *field = value->get<double>();
  }
  return rect;
}

std::string stringOr(const Json& node, const char* key, std::string fallback = {}) {
  auto found = node.find(key);
  return found != node.end() && found->is_string() ? found->get<std::string>() : fallback;
}

bool boolOr(const Json& node, const char* key) {
  auto found = node.find(key);
  return found != node.end() && found->is_boolean() && found->get<bool>();
}

// The pointer refers into `node`, so it is good only while the parsed reply lives.
const Json* arrayOf(const Json& node, const char* key) {
  auto found = node.find(key);
  return found != node.end() && found->is_array() ? &*found : nullptr;
}

// A view is a container sway made for a client's window: it names its shell.
bool isView(const Json& node) { return node.contains("shell") && node.contains("id"); }

struct Walk {
  SwayTree& tree;
  std::string output;

  // Call it only for a node isView() accepted, because `id` is dereferenced without a check that
  // it was found.
  std::optional<SwayView> view(const Json& node, bool floating) {
    auto id = node.find("id");
    auto rect = rectOf(node, "rect");
    auto inner = rectOf(node, "window_rect");
    if (!id->is_number_integer() || !rect) return std::nullopt;
    SwayView view;
    view.conId = id->get<std::int64_t>();
    if (auto pid = node.find("pid"); pid != node.end() && pid->is_number_integer()) {
      const auto value = pid->get<std::int64_t>();
      // A pid outside 1 to INT32_MAX stays unset rather than being cut to 32 bits.
      if (value > 0 && value <= INT32_MAX) view.pid = static_cast<std::int32_t>(value);
    }
    if (auto name = node.find("name"); name != node.end() && name->is_string()) view.title = name->get<std::string>();
    view.xwayland = stringOr(node, "shell") == "xwayland";
    if (auto window = node.find("window"); view.xwayland && window != node.end() && window->is_number_unsigned() &&
                                           window->get<std::uint64_t>() <= UINT32_MAX) {
      view.xWindow = static_cast<std::uint32_t>(window->get<std::uint64_t>());
    }
    view.application = stringOr(node, "app_id");
    if (view.application.empty()) {
      if (auto properties = node.find("window_properties"); properties != node.end() && properties->is_object()) {
        view.application = stringOr(*properties, "class");
      }
    }
    view.focused = boolOr(node, "focused");
    view.floating = floating;
    view.frame = *rect;
    // window_rect is relative to the container's rect, so its corner is added and its size
    // replaces the container's. A rect at (100, 50) of 800x600 with a window_rect at (2, 28) of
    // 796x570 gives a frame at (102, 78) of 796x570. Without a window_rect the frame stays the
    // container's.
    if (inner) {
      view.frame.x += inner->x;
      view.frame.y += inner->y;
      view.frame.width = inner->width;
      view.frame.height = inner->height;
    }
    view.output = output;
    return view;
  }

  // Collects the visible views below `node` in drawing order, top first.
  void collect(const Json& node, bool floating, std::vector<SwayView>& fullscreen, std::vector<SwayView>& out) {
    if (isView(node)) {
      auto made = view(node, floating);
      if (!made) return;
      if (!boolOr(node, "visible")) {
        tree.hidden.push_back(*made);
        return;
      }
      // Fullscreen views are kept apart because the walk can meet them after views they cover.
      auto mode = node.find("fullscreen_mode");
      if (mode != node.end() && mode->is_number_integer() && mode->get<int>() != 0) {
        fullscreen.push_back(*made);
      } else {
        out.push_back(*made);
      }
      // A view may hold nothing else worth walking.
      return;
    }
    if (const Json* floatingNodes = arrayOf(node, "floating_nodes")) {
      // The last floating container is drawn on top.
      for (auto child = floatingNodes->rbegin(); child != floatingNodes->rend(); ++child) {
        if (child->is_object()) collect(*child, true, fullscreen, out);
      }
    }
    // Walked after the floating containers because these are drawn beneath them. `floating` is
    // handed on, so a child nested in a floating container counts as floating too.
    if (const Json* nodes = arrayOf(node, "nodes")) {
      for (const Json& child : *nodes) {
        if (child.is_object()) collect(child, floating, fullscreen, out);
      }
    }
  }
};

}  // namespace

std::optional<SwayTree> parseTree(const Json& root) {
  if (!root.is_object() || stringOr(root, "type") != "root") return std::nullopt;
  const Json* outputs = arrayOf(root, "nodes");
  if (!outputs) return std::nullopt;
  SwayTree tree;
  for (const Json& output : *outputs) {
    if (!output.is_object() || stringOr(output, "type") != "output") continue;
    const std::string name = stringOr(output, "name");
    auto rect = rectOf(output, "rect");
    if (name.empty() || !rect) continue;
    // sway keeps the scratchpad on a hidden output of its own: all of its
    // windows are hidden.
    const bool scratchpad = name.rfind("__", 0) == 0;
    SwayOutput described{name, *rect, 1};
    if (auto scale = output.find("scale"); scale != output.end() && scale->is_number() && scale->get<double>() > 0) {
      described.scale = scale->get<double>();
    }
    // Listed here, the scratchpad's output would count in layoutBounds() although nothing on it is
    // on screen.
    if (!scratchpad) tree.outputs.push_back(described);
    Walk walk{tree, name};
    std::vector<SwayView> fullscreen;
    std::vector<SwayView> ordinary;
    if (const Json* workspaces = arrayOf(output, "nodes")) {
      for (const Json& workspace : *workspaces) {
        if (workspace.is_object()) walk.collect(workspace, false, fullscreen, ordinary);
      }
    }
    // On the scratchpad even views marked visible end up among the hidden ones.
    auto& shown = scratchpad ? tree.hidden : tree.views;
    shown.insert(shown.end(), fullscreen.begin(), fullscreen.end());
    shown.insert(shown.end(), ordinary.begin(), ordinary.end());
  }
  return tree;
}

// The first hit is the front-most one. Right and bottom edges are outside a frame: of two windows
// spanning x 0 to 800 and 800 to 1600, x = 800 hits only the second.
const SwayView* viewAt(const SwayTree& tree, double x, double y) {
  for (const SwayView& view : tree.views) {
    if (view.frame.contains(x, y)) return &view;
  }
  return nullptr;
}

// Stops at the target, since what follows it in `views` is not above it. A target that is not in
// `views` is held against all of them.
bool covered(const SwayTree& tree, const SwayView& target) {
  for (const SwayView& view : tree.views) {
    if (view.conId == target.conId) return false;
    // The size test matters because overlaps() alone accepts an empty frame: one at x = 50 with
    // width 0 passes the horizontal test against 0 to 100.
    if (view.frame.width > 0 && view.frame.height > 0 && view.frame.overlaps(target.frame)) return true;
  }
  return false;
}

// Searches only the windows shown now: the id of a hidden one gives null, as an unknown id does.
const SwayView* findView(const SwayTree& tree, std::int64_t conId) {
  for (const SwayView& view : tree.views) {
    if (view.conId == conId) return &view;
  }
  return nullptr;
}

// Null when no shown window has the focus, as on an empty workspace.
const SwayView* focusedView(const SwayTree& tree) {
  for (const SwayView& view : tree.views) {
    if (view.focused) return &view;
  }
  return nullptr;
}

// Outputs may lie left of or above the origin, so the corner can be negative. One at x = 0, 1920
// wide, and one at x = -1280, 1280 wide, give left -1280, right 1920 and width 3200. No outputs
// give an all-zero box.
LayoutRect layoutBounds(const SwayTree& tree) {
  if (tree.outputs.empty()) return {};
  double left = tree.outputs.front().rect.x, top = tree.outputs.front().rect.y;
  double right = left + tree.outputs.front().rect.width, bottom = top + tree.outputs.front().rect.height;
  for (const SwayOutput& output : tree.outputs) {
    left = std::min(left, output.rect.x);
    top = std::min(top, output.rect.y);
    right = std::max(right, output.rect.x + output.rect.width);
    bottom = std::max(bottom, output.rect.y + output.rect.height);
  }
  return {left, top, right - left, bottom - top};
}

const SwayOutput* outputNamed(const SwayTree& tree, const std::string& name) {
  for (const SwayOutput& output : tree.outputs) {
    if (output.name == name) return &output;
  }
  return nullptr;
}

}  // namespace kilvra::windowcontrol::wlroots
