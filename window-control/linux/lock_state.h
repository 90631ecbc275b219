#pragma once

#include <optional>

namespace kilvra::windowcontrol {

// logind's LockedHint of the user's session: this process's own session, or
// else the user's graphical one (desktop applications on systemd desktops
// run in the user manager's scopes, outside any session). Nothing when there
// is no session or logind does not answer within half a second.
std::optional<bool> logindLockedHint();

// The lock state from logind and a desktop's own source (on X11 the screen
// saver, on a compositor its lock screen), each nothing when it cannot be
// consulted: either one reporting a lock makes the session locked, and with
// neither available the session counts as unlocked.
bool lockedBy(std::optional<bool> lockedHint, std::optional<bool> desktopLocked);

}  // namespace kilvra::windowcontrol
