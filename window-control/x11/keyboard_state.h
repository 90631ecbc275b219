#pragma once

#include <optional>

namespace kilvra::windowcontrol {

// What a key produces depends on the live keyboard state: Caps Lock turns
// "ls" into "LS", a locked second layout group turns it into "ды", a held
// Shift or Control changes every key. Strokes are therefore sent in a
// neutral state: locked modifiers and a locked group are released for the
// strokes and locked again right after them, in the same batch of requests.
// Modifiers the user holds (or has latched) cannot be released for them;
// strokes meeting those are not sent at all. Kept apart from X so that the
// rule can be tested without a server.

// The parts of the keyboard state that matter here (modifier masks and
// group numbers as XKB reports them).
struct KeyboardState {
  unsigned heldMods = 0;     // base modifiers: keys held down
  unsigned latchedMods = 0;
  unsigned lockedMods = 0;
  int heldGroup = 0;
  int latchedGroup = 0;
  int lockedGroup = 0;
};

// What to release before the strokes and lock again after them.
struct NeutralState {
  unsigned unlockMods = 0;
  int lockedGroup = 0;  // the group to lock again afterwards; 0: the group is not touched
};

// The changes that make the state neutral for strokes that hold the
// modifiers in `ownMods` themselves; nothing when the user holds or has
// latched any other modifier or a group.
std::optional<NeutralState> neutralStateFor(const KeyboardState& state, unsigned ownMods);

}  // namespace kilvra::windowcontrol
