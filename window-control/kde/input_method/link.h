#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/output.h"

namespace kilvra::inputmethod {

// The private link between window-control and the project's input method
// (kilvra-input-method), which KWin starts when the user has chosen it as
// the session's input method. The input method listens on a socket in a
// folder of the user's runtime folder that only the user can enter; each
// side checks who is at the other end (see the two programs). One JSON
// object per line each way, one answer per request:
//
//   {"request":"state"}               -> {"active":true|false}
//   {"request":"commit","text":"..."} -> {"outcome":"committed"|"inactive"|"unknown"}
//
// "active" means a text field of the focused window takes text from the
// input method now. "committed": KWin has taken the text and passed it on
// to that field; "inactive": nothing was sent (no field takes text);
// "unknown": the field went away while the text was on its way.
// Anything else is answered {"error":"unknown request"}.

// Lines longer than this are not read (the text of one request fits well
// within it, escaped).
constexpr std::size_t lineLimit = 1024 * 1024;

// $XDG_RUNTIME_DIR/kilvra-input-method and the socket in it; nothing when
// the runtime folder is not set, not absolute, or the path would not fit a
// socket address.
std::optional<std::string> socketFolder();
std::optional<std::string> socketPath();

enum class Outcome { committed, inactive, unknown };
std::string_view outcomeName(Outcome outcome);
std::optional<Outcome> outcomeNamed(std::string_view name);

}  // namespace kilvra::inputmethod
