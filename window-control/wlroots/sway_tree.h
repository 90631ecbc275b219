#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kilvra::windowcontrol::wlroots {

// A rectangle in sway's layout coordinates (logical pixels across all outputs).
struct LayoutRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool contains(double px, double py) const { return px >= x && py >= y && px < x + width && py < y + height; }
  bool overlaps(const LayoutRect& other) const {
    return x < other.x + other.width && other.x < x + width && y < other.y + other.height && other.y < y + height;
  }
};

// One window (a "view" container) of sway's tree that is on screen now.
struct SwayView {
  std::int64_t conId = 0;            // sway's container id: never reused while sway runs
  std::optional<std::int32_t> pid;   // the client's process, for Wayland and XWayland windows alike
  std::optional<std::string> title;
  std::string application;  // app_id of a Wayland window, the class of an XWayland one
  bool xwayland = false;
  std::optional<std::uint32_t> xWindow;  // an XWayland window's X window
  bool focused = false;
  bool floating = false;
  LayoutRect frame;    // the window's content, without sway's border and title bar
  std::string output;  // the name of the output it is on
};

struct SwayOutput {
  std::string name;
  LayoutRect rect;
  double scale = 1;
};

// What one get_tree answer says about the screen. `views` holds only the
// windows sway shows now, front-most first: per output, a fullscreen window,
// then the floating windows from the top of their stack down, then the tiled
// ones (which never overlap each other).
struct SwayTree {
  std::vector<SwayView> views;
  std::vector<SwayOutput> outputs;
  // The windows sway does not show now: on another workspace, in the
  // scratchpad, behind another tab. Their applications still run.
  std::vector<SwayView> hidden;
};

// Reads a get_tree reply; nothing when it is not the shape sway sends.
std::optional<SwayTree> parseTree(const nlohmann::json& tree);

// The window sway shows at a point, or none (the desktop, a gap, another
// output's empty area). Layer surfaces (panels, notifications) and popup
// menus are not in the tree and are not seen.
const SwayView* viewAt(const SwayTree& tree, double x, double y);

// Whether any window drawn above `view` overlaps it.
bool covered(const SwayTree& tree, const SwayView& view);

const SwayView* findView(const SwayTree& tree, std::int64_t conId);
const SwayView* focusedView(const SwayTree& tree);

// The box around every output, which a virtual pointer without an output of
// its own spans with its absolute motion.
LayoutRect layoutBounds(const SwayTree& tree);
const SwayOutput* outputNamed(const SwayTree& tree, const std::string& name);

}  // namespace kilvra::windowcontrol::wlroots
