#pragma once

#include <optional>

#include "window-control/session.h"

namespace kilvra::windowcontrol {

// The session description built from the two lock sources, each nothing when
// it cannot be consulted: either one reporting a lock makes the session
// locked, and with neither available the description has no lock entry.
SessionDictionary describeSession(std::optional<bool> lockedHint, std::optional<bool> screenSaverActive);

}  // namespace kilvra::windowcontrol
