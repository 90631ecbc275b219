#include "window-control/gnome/session.h"

#include <unistd.h>

namespace kilvra::windowcontrol {

std::int32_t GnomeSession::ownProcessId() { return static_cast<std::int32_t>(getpid()); }

bool GnomeSession::screenCaptureGranted() {
  auto status = shell_.status();
  return status && status->allowed;
}

void GnomeSession::requestScreenCapture() { (void)shell_.requestPermission(); }

bool GnomeSession::accessibilityGranted() { return screenCaptureGranted(); }

void GnomeSession::requestAccessibility() { (void)shell_.requestPermission(); }

std::optional<bool> GnomeSession::locked() {
  auto status = shell_.status();
  if (!status) return std::nullopt;
  return status->locked;
}

ScreenAccess GnomeSession::screenAccess() {
  ScreenAccess access;
  // A list comes next: the shell answers both on one turn of its main loop
  // (and refuses the list itself while locked or without the consent).
  shell_.askWindows();
  auto status = shell_.status();
  if (!status) return access;
  access.captureGranted = status->allowed;
  if (access.captureGranted) access.locked = status->locked;
  return access;
}

}  // namespace kilvra::windowcontrol
