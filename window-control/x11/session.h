#pragma once

#include <optional>

#include "window-control/services/session.h"
#include "window-control/x11/connection.h"

namespace kilvra::windowcontrol {

// Consents and the lock state of the user's session on X11. Nothing can
// prompt on X11, so there are no prompts here; each answer is read afresh.
//  - screen recording: the display can be opened and its contents read back;
//  - accessibility: the server offers XTest, through which input is delivered;
//  - the lock: locked when logind's LockedHint of the user's session says so
//    or the X screen saver is active; nothing when the display cannot be
//    reached.
// screenAccess asks the screen saver's state in the round trip of the
// screen-recording check ("list" asks both, every time).
class X11Session final : public Session {
 public:
  explicit X11Session(X11Connection& connection) : connection_(connection) {}

  SystemVersion systemVersion() override;
  std::int32_t ownProcessId() override;
  bool screenCaptureGranted() override;
  void requestScreenCapture() override {}
  bool accessibilityGranted() override;
  void requestAccessibility() override {}
  std::optional<bool> locked() override;
  ScreenAccess screenAccess() override;

 private:
  // Whether the root's pixels can be read back; with `saver`, the screen
  // saver's state is asked in the same round trip.
  bool rootReadable(std::optional<std::optional<bool>>* saver);
  // The lock given the screen saver's state.
  std::optional<bool> lockedWith(std::optional<bool> saver);

  X11Connection& connection_;
};

}  // namespace kilvra::windowcontrol
