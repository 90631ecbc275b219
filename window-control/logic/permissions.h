#pragma once

#include "common/output.h"
#include "window-control/services/session.h"

namespace kilvra::windowcontrol {

// Whether the user's session is unlocked; a session that cannot be reached
// counts as locked.
bool unlocked(Session& session);
bool unlocked(std::optional<bool> locked);

// "permissions": {"screenCapture", "accessibility", "unlocked"}; never fails, never prompts.
Json permissions(Session& session);

// "requestPermissions": prompts for the consents whose flag is true, then reports like "permissions".
Json requestPermissions(Session& session, const Json& request);

}  // namespace kilvra::windowcontrol
