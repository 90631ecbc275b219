#pragma once

#include "window-control/gnome/shell_client.h"
#include "window-control/services/session.h"

namespace kilvra::windowcontrol {

// Consents and the lock state on GNOME, as the window-control extension
// reports them. Both consents are the one the user gives in the shell's
// dialog, so both are granted, or neither; asking for either shows that
// dialog (once: the extension ignores a request while its dialog is open).
// An extension that cannot be reached, or that refuses this program, counts
// as no consent.
class GnomeSession final : public Session {
 public:
  explicit GnomeSession(GnomeShellClient& shell) : shell_(shell) {}

  SystemVersion systemVersion() override { return {14, 0, 0}; }
  std::int32_t ownProcessId() override;
  bool screenCaptureGranted() override;
  void requestScreenCapture() override;
  bool accessibilityGranted() override;
  void requestAccessibility() override;
  std::optional<bool> locked() override;
  ScreenAccess screenAccess() override;

 private:
  GnomeShellClient& shell_;
};

}  // namespace kilvra::windowcontrol
