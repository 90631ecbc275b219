#include "window-control/kde/session.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include "window-control/kde/kwin_names.h"
#include "window-control/kde/screenshot.h"
#include "window-control/linux/lock_state.h"

namespace kilvra::windowcontrol {

namespace {

// A call with at most one string argument, sent now.
std::unique_ptr<PendingReply> ask(KWinBus& bus, const char* service, const char* path, const char* interface,
                                  const char* member, const char* argument = nullptr) {
  sd_bus* connection = bus.bus();
  if (!connection) return nullptr;
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(connection, &call, service, path, interface, member) < 0) return nullptr;
  if (argument && sd_bus_message_append(call, "s", argument) < 0) {
    sd_bus_message_unref(call);
    return nullptr;
  }
  return bus.send(call);
}

// The screen saver's question on the session bus (KWin's lock screen
// implements it), and its answer: nothing when nobody answered.
std::unique_ptr<PendingReply> askScreenSaver(KWinBus& bus) {
  return ask(bus, "org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver", "GetActive");
}

std::optional<bool> screenSaverActive(const PendingReply* pending) {
  if (!pending || !pending->reply || sd_bus_message_is_method_error(pending->reply, nullptr)) return std::nullopt;
  int active = 0;
  if (sd_bus_message_read(pending->reply, "b", &active) < 0) return std::nullopt;
  return active != 0;
}

// A harmless question that only KWin's scripting object answers; answered
// at all means available.
std::unique_ptr<PendingReply> askScripting(KWinBus& bus) {
  const KWinNames& names = kwinNames();
  return ask(bus, names.service, names.scriptingPath, names.scriptingInterface, "isScriptLoaded",
             "kilvra-window-control-probe");
}

bool answered(const PendingReply* pending) {
  return pending && pending->reply && !sd_bus_message_is_method_error(pending->reply, nullptr);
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
  auto scripting = ahead ? nullptr : askScripting(bus);
  auto capture = askCaptureState(bus);
  auto screenSaver = askScreenSaver(bus);
  const auto hint = logindLockedHint();
  if (ahead) desktop_.readProcessesAhead();
  bus.await({scripting.get(), capture.get(), owner.get(), screenSaver.get()});
  bool scriptingAnswers = ahead ? bus.aheadAnswered(owner.get()) : answered(scripting.get());
  if (ahead && !scriptingAnswers) {
    scripting = askScripting(bus);
    scriptingAnswers = scripting && bus.await({scripting.get()}) && answered(scripting.get());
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
