#pragma once

#include <chrono>
#include <optional>

#include "window-control/session.h"
#include "window-control/x11/connection.h"

namespace kilvra::windowcontrol {

// Consents and the lock state of the user's session on X11. Nothing can
// prompt on X11, so there are no prompts here; each answer is read afresh.
//  - screen recording: the display can be opened and its contents read back;
//  - accessibility: the server offers XTest, through which input is delivered;
//  - the session description: locked when logind's LockedHint of the user's
//    session says so or the X screen saver is active; none when the display
//    cannot be reached.
// The screen saver's state is asked together with the screen-recording
// check, in its round trip, and a session description asked for right after
// ("list" asks both, every time) uses that answer once.
class X11Session final : public Session {
 public:
  explicit X11Session(X11Connection& connection) : connection_(connection) {}

  SystemVersion systemVersion() override;
  std::int32_t ownProcessId() override;
  bool screenCaptureGranted() override;
  void requestScreenCapture() override {}
  bool accessibilityGranted() override;
  void requestAccessibility() override {}
  std::optional<SessionDictionary> sessionDictionary() override;

 private:
  X11Connection& connection_;
  struct SaverAnswer {
    std::optional<bool> active;
    std::chrono::steady_clock::time_point taken;
  };
  std::optional<SaverAnswer> saver_;
};

}  // namespace kilvra::windowcontrol
