#pragma once

#include "common/output.h"
#include "window-control/desktop.h"

namespace kilvra::wc {

// Whether the user's session is unlocked; no session description counts as locked.
bool unlocked(Desktop& desktop);

// "permissions": {"screenCapture", "accessibility", "unlocked"}; never fails, never prompts.
Json permissions(Desktop& desktop);

// "requestPermissions": prompts for the consents whose flag is true, then reports like "permissions".
Json requestPermissions(Desktop& desktop, const Json& request);

}  // namespace kilvra::wc
