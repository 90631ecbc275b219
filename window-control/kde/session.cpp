#include "window-control/kde/session.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include "window-control/kde/screenshot.h"
#include "window-control/linux/lock_state.h"

namespace kilvra::windowcontrol {

namespace {

// The screen saver's answer on the session bus (KWin's lock screen
// implements it); nothing when nobody answers.
std::optional<bool> screenSaverActive(sd_bus* bus) {
  if (!bus) return std::nullopt;
  sd_bus_error error{};
  sd_bus_message* reply = nullptr;
  int status = sd_bus_call_method(bus, "org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver",
                                  "GetActive", &error, &reply, "");
  sd_bus_error_free(&error);
  int active = 0;
  if (status >= 0) status = sd_bus_message_read(reply, "b", &active);
  sd_bus_message_unref(reply);
  if (status < 0) return std::nullopt;
  return active != 0;
}

}  // namespace

SystemVersion KdeSession::systemVersion() {
  // The desktop has no version the logic's gates mean anything for; one
  // that passes both.
  return SystemVersion{14, 0, 0};
}

std::int32_t KdeSession::ownProcessId() { return static_cast<std::int32_t>(::getpid()); }

bool KdeSession::screenCaptureGranted() {
  if (!desktop_.bus.scriptingAvailable()) return false;
  switch (kwinCaptureState(desktop_.bus)) {
    case KWinCapture::granted: return true;
    case KWinCapture::refused: return false;
    // A KWin that composites without OpenGL captures for nobody; the desktop
    // entry that grants fake input grants capture too, so the permission
    // follows that grant: listing and input work, and a capture says why it
    // cannot be made.
    case KWinCapture::unavailable: return desktop_.input.granted();
  }
  return false;
}

bool KdeSession::accessibilityGranted() { return desktop_.bus.scriptingAvailable() && desktop_.input.granted(); }

std::optional<bool> KdeSession::locked() {
  // KWin draws the lock screen: with KWin gone nothing can say whether the
  // screen is locked, which counts as locked.
  if (!desktop_.bus.kwinOwner()) return std::nullopt;
  return lockedBy(logindLockedHint(), screenSaverActive(desktop_.bus.bus()));
}

}  // namespace kilvra::windowcontrol
