#pragma once

#include <vector>

#include "common/output.h"
#include "window-control/logic/state.h"

namespace kilvra::windowcontrol {

// The filtered window catalogue: consent, then the lock (which clears the
// selection), then a fresh window query keeping ordinary windows of other
// processes larger than 40 points on both sides, in the desktop's order.
Result<std::vector<PlatformWindow>> windows(WindowControl& state);

// "list": {"windows": [window entries]}.
Result<Json> listWindows(WindowControl& state);

// "applications": {"applications": [application entries]}; never fails.
Json listApplications(WindowSource& windowSource);

}  // namespace kilvra::windowcontrol
