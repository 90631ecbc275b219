#include "window-control/linux/lock_state.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>
#include <unistd.h>

namespace kilvra::windowcontrol {

namespace {

// logind answers in well under a millisecond; a bus that does not answer
// promptly must not hold up the request for sd-bus's default 25 seconds.
constexpr std::uint64_t busTimeoutMicroseconds = 500'000;

struct FreeDeleter {
  void operator()(char* text) const { std::free(text); }
};
using OwnedText = std::unique_ptr<char, FreeDeleter>;

// The logind session whose lock state applies: this process's own session,
// or else the user's graphical session, because desktop applications on
// systemd desktops run in the user manager's scopes outside any session.
OwnedText loginSession() {
  char* session = nullptr;
  if (sd_pid_get_session(0, &session) >= 0 && session) return OwnedText(session);
  std::free(session);
  session = nullptr;
  if (sd_uid_get_display(getuid(), &session) >= 0 && session) return OwnedText(session);
  std::free(session);
  return nullptr;
}

}  // namespace

std::optional<bool> logindLockedHint() {
  OwnedText session = loginSession();
  if (!session) return std::nullopt;
  char* path = nullptr;
  if (sd_bus_path_encode("/org/freedesktop/login1/session", session.get(), &path) < 0) return std::nullopt;
  OwnedText ownedPath(path);
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return std::nullopt;
  sd_bus_set_method_call_timeout(bus, busTimeoutMicroseconds);
  // Value-initialised, which is what SD_BUS_ERROR_NULL spells as a C compound
  // literal (that clang rejects in C++ under -Wpedantic).
  sd_bus_error error{};
  int locked = 0;
  int status = sd_bus_get_property_trivial(bus, "org.freedesktop.login1", path, "org.freedesktop.login1.Session",
                                           "LockedHint", &error, 'b', &locked);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  if (status < 0) return std::nullopt;
  return locked != 0;
}

bool lockedBy(std::optional<bool> lockedHint, std::optional<bool> desktopLocked) {
  return lockedHint.value_or(false) || desktopLocked.value_or(false);
}

}  // namespace kilvra::windowcontrol
