#pragma once

#include "common/output.h"
#include "window-control/logic/verification.h"

namespace kilvra::windowcontrol {

// "input" after a successful `verified`: focus, then the kind's work (text,
// submit, key, click or scroll). Validation always comes before posting, so
// a refused request posts nothing.
Result<Json> input(WindowControl& state, const Json& request, const Verified& target);

}  // namespace kilvra::windowcontrol
