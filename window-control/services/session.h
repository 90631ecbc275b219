#pragma once

#include <cstdint>
#include <optional>

namespace kilvra::windowcontrol {

struct SystemVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

// The screen-recording consent and the lock state, read together because
// every window list asks both, in this order.
struct ScreenAccess {
  bool captureGranted = false;
  // Asked only when capture is granted; nothing when the session cannot be
  // reached, which the logic treats as locked.
  std::optional<bool> locked;
};

// The user's session as window-control sees it: the two consents it needs,
// whether the screen is locked, and the system it runs on. Abstract so that
// the permission and lock rules run against FakeSession in unit tests; each
// desktop backend has its own (X11Session on X11). Every answer is read
// afresh on each call, on the main thread.
class Session {
 public:
  virtual ~Session() = default;

  virtual SystemVersion systemVersion() = 0;
  // This process, whose own windows are never offered.
  virtual std::int32_t ownProcessId() = 0;
  // Whether window contents can be read (screen recording consent).
  virtual bool screenCaptureGranted() = 0;
  // Asks the user for that consent; may do nothing where nothing can prompt.
  virtual void requestScreenCapture() = 0;
  // Whether input can be delivered to other applications (accessibility consent).
  virtual bool accessibilityGranted() = 0;
  virtual void requestAccessibility() = 0;
  // Whether the screen is locked; nothing when the session cannot be
  // reached. A desktop that has no way to tell answers false.
  virtual std::optional<bool> locked() = 0;
  // screenCaptureGranted() and, when granted, locked(), as one question: a
  // backend may answer both in one exchange with its desktop. Nothing is
  // kept between calls.
  virtual ScreenAccess screenAccess() {
    ScreenAccess access;
    access.captureGranted = screenCaptureGranted();
    if (access.captureGranted) access.locked = locked();
    return access;
  }
};

}  // namespace kilvra::windowcontrol
