#pragma once

#include <string>

#include "window-control/state.h"

namespace kilvra::wc {

// The selection proved against a fresh window list.
struct Verified {
  PlatformWindow window;
  SelectedWindow selection;
};

// Proves that `generation` names the current selection, that its application
// is the same run, and that its window is still listed. Clears the selection
// on the failures that mean it is gone.
Result<Verified> verified(WindowControl& state, const std::string& generation);

// Proves through the accessibility side that exactly one window of the
// application matches, brings it forward and confirms it is focused. Yields
// that window's accessibility element, so that typing can tell later whether
// the focus has moved away from it.
Result<std::uint64_t> focus(WindowControl& state, const PlatformWindow& window, const SelectedWindow& selection);

}  // namespace kilvra::wc
