#include "window-control/fake_desktop.h"

#include <algorithm>

namespace kilvra::wc {

SystemVersion FakeDesktop::systemVersion() {
  calls.push_back("systemVersion");
  return version;
}

std::int32_t FakeDesktop::ownProcessId() {
  calls.push_back("ownProcessId");
  return ownPid;
}

bool FakeDesktop::screenCaptureGranted() {
  calls.push_back("screenCaptureGranted");
  return screenCapture;
}

void FakeDesktop::requestScreenCapture() { calls.push_back("requestScreenCapture"); }

bool FakeDesktop::accessibilityGranted() {
  calls.push_back("accessibilityGranted");
  return accessibility;
}

void FakeDesktop::requestAccessibility() { calls.push_back("requestAccessibility"); }

std::optional<SessionDictionary> FakeDesktop::sessionDictionary() {
  calls.push_back("sessionDictionary");
  return session;
}

Result<std::vector<PlatformWindow>> FakeDesktop::shareableWindows() {
  calls.push_back("shareableWindows");
  if (beforeShareableWindows) beforeShareableWindows();
  return windows;
}

std::optional<RunningApplication> FakeDesktop::runningApplication(std::int32_t pid) {
  calls.push_back("runningApplication");
  for (const auto& application : applications) {
    if (application.pid == pid) return application;
  }
  return std::nullopt;
}

std::vector<RunningApplication> FakeDesktop::runningApplications() {
  calls.push_back("runningApplications");
  return applications;
}

std::optional<std::vector<AccessibleWindow>> FakeDesktop::accessibleWindows(std::int32_t pid) {
  calls.push_back("accessibleWindows");
  auto found = accessible.find(pid);
  if (found == accessible.end()) return std::vector<AccessibleWindow>{};
  return found->second;
}

bool FakeDesktop::activate(std::int32_t) {
  calls.push_back("activate");
  return activation;
}

bool FakeDesktop::raise(const AccessibleWindow&) {
  calls.push_back("raise");
  return raising;
}

void FakeDesktop::setFocusedWindow(std::int32_t, const AccessibleWindow& window) {
  calls.push_back("setFocusedWindow");
  lastFocusRequest = window.element;
}

std::optional<std::uint64_t> FakeDesktop::focusedWindow(std::int32_t) {
  calls.push_back("focusedWindow");
  if (beforeFocusedWindow) beforeFocusedWindow();
  if (focused) return *focused;
  return lastFocusRequest;
}

namespace {
bool take(bool enabled, int& left) {
  if (!enabled) return false;
  if (left == 0) return false;
  if (left > 0) --left;
  return true;
}
}  // namespace

std::optional<KeyboardEvent> FakeDesktop::createKeyboardEvent(std::uint16_t virtualKey, bool keyDown) {
  calls.push_back("createKeyboardEvent");
  if (!take(keyboardEvents, keyboardEventsLeft)) return std::nullopt;
  KeyboardEvent event;
  event.virtualKey = virtualKey;
  event.keyDown = keyDown;
  return event;
}

std::optional<PointerEvent> FakeDesktop::createPointerEvent(bool buttonDown, Point location) {
  calls.push_back("createPointerEvent");
  if (!take(pointerEvents, pointerEventsLeft)) return std::nullopt;
  return PointerEvent{buttonDown, location};
}

std::optional<ScrollEvent> FakeDesktop::createScrollEvent(std::int32_t delta) {
  calls.push_back("createScrollEvent");
  if (!scrollEvents) return std::nullopt;
  return ScrollEvent{delta, {}};
}

Delivery FakeDesktop::post(std::int32_t pid, const KeyboardEvent& event) {
  calls.push_back("post");
  auto scripted = keyboardDelivery.find(++keyboardPosts);
  const Delivery outcome = scripted == keyboardDelivery.end() ? Delivery::delivered : scripted->second;
  if (outcome == Delivery::delivered) posted.push_back({pid, event});
  return outcome;
}

Delivery FakeDesktop::post(std::int32_t pid, const PointerEvent& event) {
  calls.push_back("post");
  if (pointerDelivery == Delivery::delivered) posted.push_back({pid, event});
  return pointerDelivery;
}

Delivery FakeDesktop::post(std::int32_t pid, const ScrollEvent& event) {
  calls.push_back("post");
  if (pointerDelivery == Delivery::delivered) posted.push_back({pid, event});
  return pointerDelivery;
}

Result<Image> FakeDesktop::captureWindow(const PlatformWindow&, int width, int height) {
  calls.push_back("captureWindow");
  lastCaptureWidth = width;
  lastCaptureHeight = height;
  return capture;
}

std::optional<std::vector<std::uint8_t>> FakeDesktop::encodeJpeg(const Image&, double compressionFactor) {
  calls.push_back("encodeJpeg");
  lastCompressionFactor = compressionFactor;
  return jpeg;
}

void FakeDesktop::releaseCaptures(std::optional<std::uint32_t> selectedWindow) {
  calls.push_back("releaseCaptures");
  releasedCaptures.push_back(selectedWindow);
}

int FakeDesktop::count(const std::string& call) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

}  // namespace kilvra::wc
