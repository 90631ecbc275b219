#pragma once

#include "window-control/desktop.h"
#include "window-control/x11_capture.h"
#include "window-control/x11_catalogue.h"
#include "window-control/x11_connection.h"
#include "window-control/x11_input.h"
#include "window-control/x11_session.h"

namespace kilvra::wc {

// The desktop on X11: one connection shared by four services, each in its
// own file: session state and consents, the window and application
// catalogue, activation and input, and capture.
class X11Desktop final : public Desktop {
 public:
  SystemVersion systemVersion() override { return session_.systemVersion(); }
  std::int32_t ownProcessId() override { return session_.ownProcessId(); }
  bool screenCaptureGranted() override { return session_.screenCaptureGranted(); }
  void requestScreenCapture() override {}
  bool accessibilityGranted() override { return session_.accessibilityGranted(); }
  void requestAccessibility() override {}
  std::optional<SessionDictionary> sessionDictionary() override { return session_.sessionDictionary(); }

  // Every request that touches a window starts here: the events that came
  // meanwhile (keyboard map changes among them) are taken in first.
  Result<std::vector<PlatformWindow>> shareableWindows() override {
    connection_.drainEvents();
    return catalogue_.shareableWindows();
  }
  std::optional<RunningApplication> runningApplication(std::int32_t pid) override { return catalogue_.runningApplication(pid); }
  std::vector<RunningApplication> runningApplications() override { return catalogue_.runningApplications(); }

  std::optional<std::vector<AccessibleWindow>> accessibleWindows(std::int32_t pid) override { return input_.accessibleWindows(pid); }
  bool activate(std::int32_t pid) override { return input_.activate(pid); }
  bool raise(const AccessibleWindow& window) override { return input_.raise(window); }
  void setFocusedWindow(std::int32_t pid, const AccessibleWindow& window) override { input_.setFocusedWindow(pid, window); }
  std::optional<std::uint64_t> focusedWindow(std::int32_t pid) override { return input_.focusedWindow(pid); }
  std::optional<KeyboardEvent> createKeyboardEvent(std::uint16_t virtualKey, bool keyDown) override {
    return input_.createKeyboardEvent(virtualKey, keyDown);
  }
  std::optional<PointerEvent> createPointerEvent(bool buttonDown, Point location) override {
    return input_.createPointerEvent(buttonDown, location);
  }
  std::optional<ScrollEvent> createScrollEvent(std::int32_t delta) override { return input_.createScrollEvent(delta); }
  Delivery post(std::int32_t pid, const KeyboardEvent& event) override { return input_.post(pid, event); }
  Delivery post(std::int32_t pid, const PointerEvent& event) override { return input_.post(pid, event); }
  Delivery post(std::int32_t pid, const ScrollEvent& event) override { return input_.post(pid, event); }

  Result<Image> captureWindow(const PlatformWindow& window, int width, int height) override {
    return capture_.captureWindow(window, width, height);
  }
  std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double compressionFactor) override {
    return capture_.encodeJpeg(image, compressionFactor);
  }
  void releaseCaptures(std::optional<std::uint32_t> selectedWindow) override { capture_.releaseCaptures(selectedWindow); }

  // Puts back keyboard bindings that typing made; run on the main thread before exit.
  void restoreKeyboard() { input_.restoreKeyboard(); }
  // Gives back keycodes that killed window-control processes left borrowed; run at start.
  void repairKeyboard() { input_.repairKeyboard(); }
  // The main queue, for the timer that gives idle keyboard bindings back.
  void setScheduler(Scheduler& scheduler) { input_.setScheduler(scheduler); }

 private:
  X11Connection connection_;
  X11Session session_{connection_};
  X11Catalogue catalogue_{connection_};
  X11Input input_{connection_, catalogue_};
  X11Capture capture_{connection_};
};

}  // namespace kilvra::wc
