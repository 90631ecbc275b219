/*
 * Carries focus, key, click and scroll requests to GNOME Shell and turns its answers into Delivery
 * values. A request starts with raise, which readies the X11 side before the shell moves the
 * focus; the deliveries follow. Keys take one of two routes, picked by the window kind the
 * catalogue remembers, while clicks and scrolls go through the shell for both kinds.
 */
#include "window-control/gnome/input.h"

#include <algorithm>
#include <cstdlib>

#include "common/utf8.h"
#include "window-control/linux/process_info.h"

namespace kilvra::windowcontrol {

namespace {

constexpr std::int64_t pixelsPerStep = 40;

// A call that got no answer counts as failed, the same as an unconfirmed one, so failed does not
// prove that nothing was typed.
Delivery deliveryOf(const Result<ShellOutcome>& outcome) {
  if (!outcome) return Delivery::failed;
  switch (outcome.value()) {
    case ShellOutcome::delivered: return Delivery::delivered;
    case ShellOutcome::heldBack: return Delivery::heldBack;
    case ShellOutcome::noTextInput: return Delivery::unavailable;
    // Earlier pieces went out and may not all have arrived.
    case ShellOutcome::unconfirmed: return Delivery::failed;
  }
  return Delivery::failed;
}

}  // namespace

// Letters use their character codes as key symbols, in lower case: a shifted letter needs Shift
// among the modifiers.
std::uint32_t keyvalOf(NamedKey key) {
  switch (key) {
    case NamedKey::enter: return 0xff0d;
    case NamedKey::tab: return 0xff09;
    case NamedKey::escape: return 0xff1b;
    case NamedKey::backspace: return 0xff08;
    case NamedKey::forwardDelete: return 0xffff;
    case NamedKey::arrowLeft: return 0xff51;
    case NamedKey::arrowUp: return 0xff52;
    case NamedKey::arrowRight: return 0xff53;
    case NamedKey::arrowDown: return 0xff54;
    case NamedKey::home: return 0xff50;
    case NamedKey::end: return 0xff57;
    case NamedKey::pageUp: return 0xff55;
    case NamedKey::pageDown: return 0xff56;
    case NamedKey::c: return 'c';
    case NamedKey::d: return 'd';
    case NamedKey::z: return 'z';
    case NamedKey::a: return 'a';
  }
  return 0;
}

// The table's order decides the result, not the order in which the caller added modifiers: command
// with control gives 0xffe3, then 0xffeb.
std::vector<std::uint32_t> modifierKeyvals(const Modifiers& modifiers) {
  // Control_L, Shift_L, Alt_L, Super_L.
  static constexpr std::pair<Modifier, std::uint32_t> keys[] = {
      {Modifier::control, 0xffe3}, {Modifier::shift, 0xffe1}, {Modifier::option, 0xffe9}, {Modifier::command, 0xffeb}};
  std::vector<std::uint32_t> held;
  for (const auto& [modifier, keyval] : keys) {
    if (modifiers.contains(modifier)) held.push_back(keyval);
  }
  return held;
}

std::int32_t wheelSteps(std::int32_t delta) {
  if (delta == 0) return 0;
  // Widened first, because the lowest 32-bit value has no positive counterpart in 32 bits.
  const std::int64_t amount = std::llabs(static_cast<std::int64_t>(delta));
  // Adding half a step rounds to the nearest: 59 gives 79 / 40 = 1, 60 gives 80 / 40 = 2, and 10
  // gives 0, which the minimum lifts to 1.
  const auto steps = static_cast<std::int32_t>(std::max<std::int64_t>(1, (amount + pixelsPerStep / 2) / pixelsPerStep));
  return delta > 0 ? steps : -steps;
}

// Only checks that the process can be found; no window moves until raise.
bool GnomeInput::activate(std::int32_t pid) { return processLaunchDate(pid).has_value(); }

bool GnomeInput::raise(const AccessibleWindow& window) {
  // Must come before the shell is asked, so that a map change during the activation already counts
  // for this request.
  if (startX11Request_) startX11Request_();
  auto focused = shell_.activate(window.element);
  return focused && focused.value();
}

// The pid is ignored, so the answer may be another process's window; callers compare the id. Zero
// from the shell means no focus.
std::optional<std::uint64_t> GnomeInput::focusedWindow(std::int32_t) {
  auto focused = shell_.focusedWindow();
  if (!focused || focused.value() == 0) return std::nullopt;
  return focused.value();
}

Delivery GnomeInput::deliverKeys(std::int32_t pid, std::uint64_t window, const KeyStroke& stroke) {
  // An XWayland window takes its keys, named ones too, on XWayland's own
  // display: keys that came from the shell's virtual keyboard in between
  // would switch XWayland's keyboard under the X11 typing, which then takes
  // the switch for a change of the map and stops.
  auto kind = catalogue_.kindOf(window);
  // A window the catalogue never listed has no kind and takes the shell route.
  if (kind && kind->x11) {
    if (!typeIntoX11_ || kind->xWindow == 0) return Delivery::unavailable;
    return typeIntoX11_(pid, kind->xWindow, stroke);
  }
  // A named key wins over text, and modifiers are sent only with a named key.
  if (stroke.key) return deliveryOf(shell_.pressKey(window, modifierKeyvals(stroke.modifiers), keyvalOf(*stroke.key)));
  std::string text;
  for (char32_t c : stroke.text) utf8::append(text, c);
  return deliveryOf(shell_.commitText(window, text));
}

Delivery GnomeInput::deliverClick(std::int32_t, std::uint64_t window, WindowPoint point) {
  return deliveryOf(shell_.click(window, point.fraction.x, point.fraction.y));
}

Delivery GnomeInput::deliverScroll(std::int32_t, std::uint64_t window, WindowPoint point, std::int32_t delta) {
  const std::int32_t steps = wheelSteps(delta);
  // No movement counts as delivered without asking the shell, so heldBack cannot come from here.
  if (steps == 0) return Delivery::delivered;
  return deliveryOf(shell_.scroll(window, point.fraction.x, point.fraction.y, steps));
}

}  // namespace kilvra::windowcontrol
