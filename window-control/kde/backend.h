#pragma once

#include "window-control/services/backend.h"

namespace kilvra::windowcontrol {

// KDE Plasma's Wayland session (KWin): usable when the session says it is
// KDE on Wayland and KWin's scripting answers on the session bus.
extern const Backend kdeBackend;

}  // namespace kilvra::windowcontrol
