#include "window-control/kde/session.h"

#include <cstdlib>
#include <memory>
#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include "window-control/kde/screenshot.h"

namespace kilvra::windowcontrol {

namespace {

constexpr std::uint64_t busTimeoutMicroseconds = 500'000;

struct FreeDeleter {
  void operator()(char* text) const { std::free(text); }
};
using OwnedText = std::unique_ptr<char, FreeDeleter>;

// logind's LockedHint of this process's session, or of the user's graphical
// session; nothing without one.
std::optional<bool> logindLocked() {
  char* session = nullptr;
  if (sd_pid_get_session(0, &session) < 0 || !session) {
    std::free(session);
    session = nullptr;
    if (sd_uid_get_display(getuid(), &session) < 0 || !session) {
      std::free(session);
      return std::nullopt;
    }
  }
  OwnedText owned(session);
  char* path = nullptr;
  if (sd_bus_path_encode("/org/freedesktop/login1/session", session, &path) < 0) return std::nullopt;
  OwnedText ownedPath(path);
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return std::nullopt;
  sd_bus_set_method_call_timeout(bus, busTimeoutMicroseconds);
  sd_bus_error error{};
  int locked = 0;
  int status = sd_bus_get_property_trivial(bus, "org.freedesktop.login1", path, "org.freedesktop.login1.Session",
                                           "LockedHint", &error, 'b', &locked);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  if (status < 0) return std::nullopt;
  return locked != 0;
}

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
  return desktop_.bus.scriptingAvailable() && kwinCaptureGranted(desktop_.bus);
}

bool KdeSession::accessibilityGranted() { return desktop_.bus.scriptingAvailable() && desktop_.input.granted(); }

std::optional<bool> KdeSession::locked() {
  if (auto locked = logindLocked()) return locked;
  if (auto active = screenSaverActive(desktop_.bus.bus())) return active;
  return false;
}

}  // namespace kilvra::windowcontrol
