/*
 * Turns requests for focus and input into calls on the port, reading the window tree on both sides
 * of each send. Keys depend on which view has the focus, clicks and scrolls on which view lies at
 * the target point, so a pointer action does not need its window focused. `unavailable` and
 * `heldBack` mean nothing was sent, while `failed` covers a send that was refused or could not be
 * confirmed afterwards. No tree is kept between calls.
 */
#include "window-control/wlroots/input.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace kilvra::windowcontrol::wlroots {
namespace {

// sway applies a focus command at once, but the tree is read to confirm it;
// this long at most is waited for it to show.
constexpr std::chrono::milliseconds focusDeadline{500};
constexpr std::chrono::milliseconds pollInterval{5};

constexpr std::int32_t pixelsPerNotch = 40;

// A view without a known process id belongs to no one here, so input for it is held back.
bool ownedBy(const SwayView& view, std::int32_t pid) { return view.pid && *view.pid == pid; }

}  // namespace

int notchesFor(std::int32_t delta) {
  if (delta == 0) return 0;
  // Widened first, because the lowest 32-bit value has no positive counterpart in 32 bits.
  const std::int64_t amount = std::llabs(static_cast<std::int64_t>(delta));
  // Adding half a notch rounds to the nearest: 59 gives 99 / 40 = 2, 50 gives 70 / 40 = 1. A delta
  // of 10 gives 30 / 40 = 0, which is lifted to 1.
  const auto notches = static_cast<int>(std::max<std::int64_t>(1, (amount + pixelsPerNotch / 2) / pixelsPerNotch));
  return delta > 0 ? notches : -notches;
}

// Moves no focus: it only tells whether the process has a view in the tree. The focus is changed
// by raise().
bool WlrootsInput::activate(std::int32_t pid) {
  auto tree = port_.tree();
  if (!tree) return false;
  for (const SwayView& view : tree->views) {
    if (ownedBy(view, pid)) return true;
  }
  return false;
}

bool WlrootsInput::raise(const AccessibleWindow& window) {
  const auto conId = static_cast<std::int64_t>(window.element);
  if (!port_.command("[con_id=" + std::to_string(conId) + "] focus")) return false;
  const auto deadline = std::chrono::steady_clock::now() + focusDeadline;
  for (;;) {
    auto tree = port_.tree();
    if (tree) {
      const SwayView* focused = focusedView(*tree);
      if (focused && focused->conId == conId && xFocusOn(*focused)) return true;
    }
    // Checked after the read, so the tree is looked at once at least. An unreadable tree is not an
    // error here, just another round until the deadline.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pollInterval);
  }
}

std::optional<std::uint64_t> WlrootsInput::focusedWindow(std::int32_t pid) {
  auto tree = port_.tree();
  if (!tree) return std::nullopt;
  const SwayView* focused = focusedView(*tree);
  if (!focused || !ownedBy(*focused, pid)) return std::nullopt;
  return static_cast<std::uint64_t>(focused->conId);
}

// An unreadable tree counts as not holding the focus: deliverKeys() then holds back before sending
// and reports `failed` after it.
bool WlrootsInput::holdsFocus(std::int32_t pid, std::uint64_t window) {
  auto tree = port_.tree();
  if (!tree) return false;
  const SwayView* focused = focusedView(*tree);
  return focused && ownedBy(*focused, pid) && focused->conId == static_cast<std::int64_t>(window) && xFocusOn(*focused);
}

bool WlrootsInput::xFocusOn(const SwayView& view) {
  return !view.xwayland || !view.xWindow || port_.xFocusedOn(*view.xWindow);
}

Delivery WlrootsInput::deliverKeys(std::int32_t pid, std::uint64_t window, const KeyStroke& stroke) {
  if (!port_.canType()) return Delivery::unavailable;
  if (!holdsFocus(pid, window)) return Delivery::heldBack;
  const bool sent = stroke.key ? port_.press(*stroke.key, stroke.modifiers) : port_.type(stroke.text);
  if (!sent) return Delivery::failed;
  // The compositor has handled the keys: the focus they met is the one now.
  return holdsFocus(pid, window) ? Delivery::delivered : Delivery::failed;
}

template <class Send>
Delivery WlrootsInput::atPoint(std::int32_t pid, std::uint64_t window, WindowPoint point, Send send) {
  if (!port_.canPoint()) return Delivery::unavailable;
  auto tree = port_.tree();
  if (!tree) return Delivery::heldBack;
  const SwayView* target = findView(*tree, static_cast<std::int64_t>(window));
  if (!target || !ownedBy(*target, pid)) return Delivery::heldBack;
  // The point in layout coordinates: the window's origin now plus the pixel the host named.
  const double x = target->frame.x + point.local.x;
  const double y = target->frame.y + point.local.y;
  const SwayView* shown = viewAt(*tree, x, y);
  if (!shown || shown->conId != target->conId) return Delivery::heldBack;
  // The bounds come from the same tree as the point, so both describe one layout.
  if (!send(port_, x, y, layoutBounds(*tree))) return Delivery::failed;
  auto after = port_.tree();
  if (!after) return Delivery::failed;
  // Looks at the old point, not at the window's new origin: a window that has moved off it means
  // the input may have missed.
  const SwayView* still = viewAt(*after, x, y);
  return still && still->conId == target->conId ? Delivery::delivered : Delivery::failed;
}

Delivery WlrootsInput::deliverClick(std::int32_t pid, std::uint64_t window, WindowPoint point) {
  return atPoint(pid, window, point, [](InputPort& port, double x, double y, const LayoutRect& bounds) {
    return port.click(x, y, bounds);
  });
}

Delivery WlrootsInput::deliverScroll(std::int32_t pid, std::uint64_t window, WindowPoint point, std::int32_t delta) {
  const int notches = notchesFor(delta);
  return atPoint(pid, window, point, [notches](InputPort& port, double x, double y, const LayoutRect& bounds) {
    return port.scroll(x, y, bounds, notches);
  });
}

}  // namespace kilvra::windowcontrol::wlroots
