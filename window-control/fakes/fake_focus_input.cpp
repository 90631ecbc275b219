/*
 * Answers focus requests from scripted fields and turns input into entries of `posted` instead of
 * events. Key strokes are scripted one by one through their running number, clicks and scrolls
 * through one shared outcome.
 */
#include "window-control/fakes/fake_focus_input.h"

namespace kilvra::windowcontrol {

bool FakeFocusInput::activate(std::int32_t) {
  record("activate");
  return activation;
}

bool FakeFocusInput::raise(const AccessibleWindow&) {
  record("raise");
  return raising;
}

void FakeFocusInput::setFocusedWindow(std::int32_t, const AccessibleWindow& window) {
  record("setFocusedWindow");
  lastFocusRequest = window.element;
}

std::optional<std::uint64_t> FakeFocusInput::focusedWindow(std::int32_t) {
  record("focusedWindow");
  if (beforeFocusedWindow) beforeFocusedWindow();
  // An optional within an optional: unset falls through to the last request, while set but holding
  // nothing reports that no window has the focus.
  if (focused) return *focused;
  return lastFocusRequest;
}

Delivery FakeFocusInput::deliverKeys(std::int32_t pid, std::uint64_t window, const KeyStroke& stroke) {
  record("deliverKeys");
  // The counter goes up for undelivered strokes too: with {2: heldBack}, strokes 1 and 3 enter
  // `posted` and stroke 2 does not.
  auto scripted = keyboardDelivery.find(++keyStrokes);
  const Delivery outcome = scripted == keyboardDelivery.end() ? Delivery::delivered : scripted->second;
  if (outcome == Delivery::delivered) posted.push_back({pid, stroke, window});
  return outcome;
}

Delivery FakeFocusInput::deliverClick(std::int32_t pid, std::uint64_t window, WindowPoint location) {
  record("deliverClick");
  if (pointerDelivery == Delivery::delivered) posted.push_back({pid, Click{location}, window});
  return pointerDelivery;
}

Delivery FakeFocusInput::deliverScroll(std::int32_t pid, std::uint64_t window, WindowPoint location, std::int32_t delta) {
  record("deliverScroll");
  if (pointerDelivery == Delivery::delivered) posted.push_back({pid, Scroll{location, delta}, window});
  return pointerDelivery;
}

bool FakeFocusInput::canType(std::int32_t, const std::u32string& text) {
  // An empty `untypable` matches no character, so every text passes. This call leaves no log
  // entry.
  return text.find_first_of(untypable) == std::u32string::npos;
}

}  // namespace kilvra::windowcontrol
