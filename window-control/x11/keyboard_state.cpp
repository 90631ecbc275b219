/*
 * Turns a keyboard state into the locks to lift, or refuses it.
 */
#include "window-control/x11/keyboard_state.h"

namespace kilvra::windowcontrol {

std::optional<NeutralState> neutralStateFor(const KeyboardState& state, unsigned ownMods) {
  // Held 5 with `ownMods` 4 leaves 1: refused.
  if (((state.heldMods | state.latchedMods) & ~ownMods) != 0) return std::nullopt;
  if (state.heldGroup != 0 || state.latchedGroup != 0) return std::nullopt;
  return NeutralState{state.lockedMods, state.lockedGroup};
}

}  // namespace kilvra::windowcontrol
