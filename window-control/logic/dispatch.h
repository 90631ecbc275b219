#pragma once

#include "common/output.h"
#include "window-control/logic/state.h"

namespace kilvra::windowcontrol {

// The one entry into the work: runs the operation the request names and
// yields its result map or the failure whose message becomes "error".
Result<Json> handle(WindowControl& state, const Json& request);

}  // namespace kilvra::windowcontrol
