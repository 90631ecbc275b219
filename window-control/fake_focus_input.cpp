#include "window-control/fake_focus_input.h"

namespace kilvra::windowcontrol {

namespace {
bool take(bool enabled, int& left) {
  if (!enabled) return false;
  if (left == 0) return false;
  if (left > 0) --left;
  return true;
}
}  // namespace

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
  if (focused) return *focused;
  return lastFocusRequest;
}

std::optional<KeyboardEvent> FakeFocusInput::createKeyboardEvent(std::optional<NamedKey> key, bool keyDown) {
  record("createKeyboardEvent");
  if (!take(keyboardEvents, keyboardEventsLeft)) return std::nullopt;
  KeyboardEvent event;
  event.key = key;
  event.keyDown = keyDown;
  return event;
}

std::optional<PointerEvent> FakeFocusInput::createPointerEvent(bool buttonDown, Point location) {
  record("createPointerEvent");
  if (!take(pointerEvents, pointerEventsLeft)) return std::nullopt;
  return PointerEvent{buttonDown, location};
}

std::optional<ScrollEvent> FakeFocusInput::createScrollEvent(std::int32_t delta) {
  record("createScrollEvent");
  if (!scrollEvents) return std::nullopt;
  return ScrollEvent{delta, {}};
}

Delivery FakeFocusInput::post(std::int32_t pid, std::uint64_t window, const KeyboardEvent& event) {
  record("post");
  auto scripted = keyboardDelivery.find(++keyboardPosts);
  const Delivery outcome = scripted == keyboardDelivery.end() ? Delivery::delivered : scripted->second;
  if (outcome == Delivery::delivered) posted.push_back({pid, event, window});
  return outcome;
}

Delivery FakeFocusInput::post(std::int32_t pid, std::uint64_t window, const PointerEvent& event) {
  record("post");
  if (pointerDelivery == Delivery::delivered) posted.push_back({pid, event, window});
  return pointerDelivery;
}

Delivery FakeFocusInput::post(std::int32_t pid, std::uint64_t window, const ScrollEvent& event) {
  record("post");
  if (pointerDelivery == Delivery::delivered) posted.push_back({pid, event, window});
  return pointerDelivery;
}

}  // namespace kilvra::windowcontrol
