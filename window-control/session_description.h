#pragma once

#include <optional>

namespace kilvra::windowcontrol {

// The lock state from its two sources, each nothing when it cannot be
// consulted: either one reporting a lock makes the session locked, and with
// neither available the session counts as unlocked.
bool lockedBy(std::optional<bool> lockedHint, std::optional<bool> screenSaverActive);

}  // namespace kilvra::windowcontrol
