#include "window-control/kde/session.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include "window-control/kde/screenshot.h"
#include "window-control/linux/lock_state.h"

namespace kilvra::windowcontrol {

namespace {

// The screen saver's question on the session bus (KWin's lock screen
// implements it), and its answer: nothing when nobody answered.
std::unique_ptr<PendingReply> askScreenSaver(KWinBus& bus) {
  return bus.ask("org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver", "GetActive");
}

std::optional<bool> screenSaverActive(const PendingReply* pending) {
  if (!pending || !pending->answered()) return std::nullopt;
  int active = 0;
  if (sd_bus_message_read(pending->reply, "b", &active) < 0) return std::nullopt;
  return active != 0;
}

}  // namespace

SystemVersion KdeSession::systemVersion() {
  // The desktop has no version the logic's gates mean anything for; one
  // that passes both.
  return SystemVersion{14, 0, 0};
}

std::int32_t KdeSession::ownProcessId() { return static_cast<std::int32_t>(::getpid()); }

bool KdeSession::captureGrantedBy(bool scripting, KWinCapture capture) {
  if (!scripting) return false;
  switch (capture) {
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

bool KdeSession::screenCaptureGranted() {
  return captureGrantedBy(desktop_.bus.scriptingAvailable(), kwinCaptureState(desktop_.bus));
}

bool KdeSession::accessibilityGranted() { return desktop_.bus.scriptingAvailable() && desktop_.input.granted(); }

std::optional<bool> KdeSession::locked() {
  // KWin draws the lock screen: with KWin gone nothing can say whether the
  // screen is locked, which counts as locked.
  KWinBus& bus = desktop_.bus;
  auto owner = bus.askKWinOwner();
  auto screenSaver = askScreenSaver(bus);
  const auto hint = logindLockedHint();
  if (!owner || !bus.await({owner.get(), screenSaver.get()}) || !KWinBus::ownerIn(owner.get())) return std::nullopt;
  return lockedBy(hint, screenSaverActive(screenSaver.get()));
}

ScreenAccess KdeSession::screenAccess() {
  // Every question of both checks goes out at once and they are waited on
  // together; logind is asked meanwhile.
  KWinBus& bus = desktop_.bus;
  ScreenAccess access;
  desktop_.forgetProcessesAhead();
  if (!bus.connected()) return access;
  // Every window list starts with these checks; the list is asked for
  // first, so that KWin's script runs while the rest is answered, and kept
  // for the catalogue if the checks pass. The script's answer from KWin's
  // connection is KWin's scripting answering; only without it is the
  // scripting object asked.
  auto owner = bus.askKWinOwner();
  const bool ahead = bus.askAhead(KdeDesktop::listTask(), owner);
  auto scripting = ahead ? nullptr : bus.askScripting();
  auto capture = askCaptureState(bus);
  auto screenSaver = askScreenSaver(bus);
  const auto hint = logindLockedHint();
  if (ahead) desktop_.readProcessesAhead();
  bus.await({scripting.get(), capture.get(), owner.get(), screenSaver.get()});
  bool scriptingAnswers = ahead ? bus.aheadAnswered(owner.get()) : scripting && scripting->answered();
  if (ahead && !scriptingAnswers) {
    scripting = bus.askScripting();
    scriptingAnswers = scripting && bus.await({scripting.get()}) && scripting->answered();
  }
  const bool kwinOwned = KWinBus::ownerIn(owner.get()).has_value();
  access.captureGranted = captureGrantedBy(scriptingAnswers, captureStateIn(capture.get(), kwinOwned));
  if (!access.captureGranted) return access;
  // KWin draws the lock screen: with KWin gone nothing can say whether the
  // screen is locked, which counts as locked.
  if (kwinOwned) access.locked = lockedBy(hint, screenSaverActive(screenSaver.get()));
  return access;
}

}  // namespace kilvra::windowcontrol
