#pragma once

#include <functional>
#include <string>
#include <vector>

#include "window-control/wlroots/input_port.h"

namespace kilvra::windowcontrol::wlroots {

// A scripted sway for WlrootsInput: `screen` is the tree every read
// answers, `xFocus` the X window XWayland reports focused (0 for none).
// A focus command moves sway's focus when `obeysFocus`; XWayland's follows
// only when `xFollowsFocus`. `whileSending` runs as keys, a click or a
// scroll go out, before the compositor is done with them: a test moves the
// focus or a window there. Everything sent is recorded in `sent`.
class FakeInputPort final : public InputPort {
 public:
  SwayTree screen;
  std::uint32_t xFocus = 0;
  bool obeysFocus = true;
  bool xFollowsFocus = true;
  bool canSend = true;
  std::function<void(FakeInputPort&)> whileSending;
  // Runs at each read of the tree, after `treeReads` has counted it.
  std::function<void(FakeInputPort&)> onTreeRead;

  std::vector<std::string> commands;
  std::vector<std::string> sent;
  int treeReads = 0;

  // Gives sway's focus to `conId` (and XWayland's, for an XWayland window
  // when `alsoX`), as a click of the user would.
  void focus(std::int64_t conId, bool alsoX = true);
  SwayView* view(std::int64_t conId);

  std::optional<SwayTree> tree() override;
  bool command(const std::string& text) override;
  bool xFocusedOn(std::uint32_t xWindow) override { return xWindow != 0 && xWindow == xFocus; }

  bool canType() override { return canSend; }
  bool canPoint() override { return canSend; }
  bool type(const std::u32string& text) override;
  bool press(NamedKey key, const Modifiers& modifiers) override;
  bool click(double x, double y, const LayoutRect& bounds) override;
  bool scroll(double x, double y, const LayoutRect& bounds, int notches) override;

 private:
  bool send(std::string what);
};

}  // namespace kilvra::windowcontrol::wlroots
