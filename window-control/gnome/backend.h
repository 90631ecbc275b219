#pragma once

#include "window-control/services/backend.h"

namespace kilvra::windowcontrol {

// GNOME on Wayland, through the window-control extension inside GNOME
// Shell: usable when the session is GNOME on Wayland and the extension
// answers this program on the session bus. Text for XWayland windows goes
// through the X11 path on XWayland's display.
extern const Backend gnomeBackend;

}  // namespace kilvra::windowcontrol
