#pragma once

#include <functional>
#include <string>
#include <vector>

#include "window-control/desktop.h"

namespace kilvra::wc {

// A desktop scripted by the test: every answer is a public field the test
// sets, every call is recorded in `calls` (and posted events in `posted`),
// and hooks let a test change the desktop in the middle of a request.
class FakeDesktop final : public Desktop {
 public:
  // Scripted answers.
  SystemVersion version{14, 0, 0};
  std::int32_t ownPid = 4242;
  bool screenCapture = true;
  bool accessibility = true;
  std::optional<SessionDictionary> session = SessionDictionary{};
  Result<std::vector<PlatformWindow>> windows = std::vector<PlatformWindow>{};
  std::vector<RunningApplication> applications;  // runningApplication(pid) searches this list
  std::map<std::int32_t, std::optional<std::vector<AccessibleWindow>>> accessible;
  bool activation = true;
  bool raising = true;
  // Nothing means: the element last passed to setFocusedWindow.
  std::optional<std::optional<std::uint64_t>> focused;
  bool keyboardEvents = true;
  int keyboardEventsLeft = -1;  // creations that succeed before they start to fail; -1 for all
  bool pointerEvents = true;
  int pointerEventsLeft = -1;
  bool scrollEvents = true;
  // What becomes of the Nth keyboard post (counted from 1 over the desktop's
  // life); delivered when absent. Only delivered events enter `posted`.
  std::map<int, Delivery> keyboardDelivery;
  // What becomes of every pointer and scroll post.
  Delivery pointerDelivery = Delivery::delivered;
  Result<Image> capture = Image{};
  std::optional<std::vector<std::uint8_t>> jpeg = std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9};

  // Called before each answer of the named operation, to change the script mid-request.
  std::function<void()> beforeShareableWindows;
  std::function<void()> beforeFocusedWindow;

  // What was asked.
  std::vector<std::string> calls;
  struct Posted {
    std::int32_t pid;
    std::variant<KeyboardEvent, PointerEvent, ScrollEvent> event;
  };
  std::vector<Posted> posted;
  int keyboardPosts = 0;
  std::optional<std::uint64_t> lastFocusRequest;
  int lastCaptureWidth = 0;
  int lastCaptureHeight = 0;
  double lastCompressionFactor = 0;
  std::vector<std::optional<std::uint32_t>> releasedCaptures;  // the window kept by each releaseCaptures

  SystemVersion systemVersion() override;
  std::int32_t ownProcessId() override;
  bool screenCaptureGranted() override;
  void requestScreenCapture() override;
  bool accessibilityGranted() override;
  void requestAccessibility() override;
  std::optional<SessionDictionary> sessionDictionary() override;
  Result<std::vector<PlatformWindow>> shareableWindows() override;
  std::optional<RunningApplication> runningApplication(std::int32_t pid) override;
  std::vector<RunningApplication> runningApplications() override;
  std::optional<std::vector<AccessibleWindow>> accessibleWindows(std::int32_t pid) override;
  bool activate(std::int32_t pid) override;
  bool raise(const AccessibleWindow& window) override;
  void setFocusedWindow(std::int32_t pid, const AccessibleWindow& window) override;
  std::optional<std::uint64_t> focusedWindow(std::int32_t pid) override;
  std::optional<KeyboardEvent> createKeyboardEvent(std::uint16_t virtualKey, bool keyDown) override;
  std::optional<PointerEvent> createPointerEvent(bool buttonDown, Point location) override;
  std::optional<ScrollEvent> createScrollEvent(std::int32_t delta) override;
  Delivery post(std::int32_t pid, const KeyboardEvent& event) override;
  Delivery post(std::int32_t pid, const PointerEvent& event) override;
  Delivery post(std::int32_t pid, const ScrollEvent& event) override;
  Result<Image> captureWindow(const PlatformWindow& window, int width, int height) override;
  std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double compressionFactor) override;
  void releaseCaptures(std::optional<std::uint32_t> selectedWindow) override;

  // Number of recorded calls of one operation.
  int count(const std::string& call) const;
};

}  // namespace kilvra::wc
