#pragma once

#include "window-control/kde/desktop.h"
#include "window-control/kde/screenshot.h"
#include "window-control/services/session.h"

namespace kilvra::windowcontrol {

// The session on KDE Plasma (Wayland). Nothing can prompt: KWin grants
// capture and input to the executable an installed desktop entry names, so
// the two consents report what KWin actually grants this process (a capture
// KWin refuses as unauthorized, a fake-input global it does not offer).
// Locked: logind's LockedHint of the session or the screen saver on the
// session bus (KWin's lock screen), either one reporting a lock; nothing
// (locked) while no one owns KWin's name on the bus.
class KdeSession final : public Session {
 public:
  explicit KdeSession(KdeDesktop& desktop) : desktop_(desktop) {}

  SystemVersion systemVersion() override;
  std::int32_t ownProcessId() override;
  bool screenCaptureGranted() override;
  void requestScreenCapture() override {}
  bool accessibilityGranted() override;
  void requestAccessibility() override {}
  std::optional<bool> locked() override;
  // Both in one wait on the bus.
  ScreenAccess screenAccess() override;

 private:
  bool captureGrantedBy(bool scripting, KWinCapture capture);

  KdeDesktop& desktop_;
};

}  // namespace kilvra::windowcontrol
