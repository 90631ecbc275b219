#pragma once

#include <string>

#include "window-control/logic/state.h"

namespace kilvra::windowcontrol {

// The selection proved against a fresh window list.
struct Verified {
  PlatformWindow window;
  SelectedWindow selection;
};

// Proves that `generation` names the current selection, that its application
// is the same run, and that its window is still listed. Clears the selection
// on the failures that mean it is gone.
Result<Verified> verified(WindowControl& state, const std::string& generation);

// What `focus` does with the matching window. Each input request brings it
// forward once, at its start; later proofs within the same request (before
// each further chunk of text, before the Return of "submit") only confirm
// that it still holds the focus, so that typing stops, rather than taking
// the focus back, when the user or another application moved it meanwhile.
enum class FocusStep { bringForward, confirmKept };

// Proves through the accessibility side that exactly one window of the
// application matches, brings it forward (or, for `confirmKept`, leaves it
// as it is) and confirms it is focused. Yields that window's accessibility
// element.
Result<std::uint64_t> focus(WindowControl& state, const PlatformWindow& window, const SelectedWindow& selection,
                            FocusStep step = FocusStep::bringForward);

}  // namespace kilvra::windowcontrol
