#pragma once

#include "common/output.h"
#include "window-control/session.h"

namespace kilvra::windowcontrol {

// Whether the user's session is unlocked; no session description counts as locked.
bool unlocked(Session& session);

// "permissions": {"screenCapture", "accessibility", "unlocked"}; never fails, never prompts.
Json permissions(Session& session);

// "requestPermissions": prompts for the consents whose flag is true, then reports like "permissions".
Json requestPermissions(Session& session, const Json& request);

}  // namespace kilvra::windowcontrol
