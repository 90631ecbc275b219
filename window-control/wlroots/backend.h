#pragma once

#include "window-control/services/backend.h"

namespace kilvra::windowcontrol {

// sway (and wlroots compositors that speak its IPC): usable when the socket
// in SWAYSOCK answers.
extern const Backend wlrootsBackend;

}  // namespace kilvra::windowcontrol
