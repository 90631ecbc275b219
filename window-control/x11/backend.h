#pragma once

#include "window-control/services/backend.h"

namespace kilvra::windowcontrol {

// The X11 desktop (and XWayland's windows on a Wayland session): usable
// when an X display can be opened.
extern const Backend x11Backend;

}  // namespace kilvra::windowcontrol
