#pragma once

// The /proc reads moved to linux/ with the rest of what every Linux backend
// shares; this name stays for the X11 keyboard code until it includes the
// new one.
#include "window-control/linux/process_info.h"
