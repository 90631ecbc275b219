#pragma once

#include "common/output.h"
#include "window-control/verification.h"

namespace kilvra::wc {

// "capture" after a successful `verified`: {"mediaType", "data", "width", "height"}.
Result<Json> capture(WindowControl& state, const Verified& target);

}  // namespace kilvra::wc
