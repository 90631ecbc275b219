#include <gtest/gtest.h>

#include "window-control/x11/keyboard_state.h"

namespace kilvra::windowcontrol {
namespace {

constexpr unsigned shift = 1, lock = 2, control = 4, alt = 8, numLock = 16;

TEST(KeyboardState, LocksAreReleasedForTheStrokesAndHeldModifiersStopThem) {
  struct Case {
    const char* name;
    KeyboardState state;
    unsigned own;
    std::optional<NeutralState> expected;
  };
  const Case cases[] = {
      {"plain", {}, 0, NeutralState{0, 0}},
      {"Caps Lock", {.lockedMods = lock}, 0, NeutralState{lock, 0}},
      {"Caps Lock and Num Lock", {.lockedMods = lock | numLock}, 0, NeutralState{lock | numLock, 0}},
      {"second group locked", {.lockedGroup = 1}, 0, NeutralState{0, 1}},
      {"Shift held", {.heldMods = shift}, 0, std::nullopt},
      {"Control held", {.heldMods = control}, 0, std::nullopt},
      {"Alt held", {.heldMods = alt}, 0, std::nullopt},
      {"Shift latched", {.latchedMods = shift}, 0, std::nullopt},
      {"group held", {.heldGroup = 1}, 0, std::nullopt},
      {"group latched", {.latchedGroup = 1}, 0, std::nullopt},
      // A key stroke that holds Control itself may meet a held Control, but not a held Alt.
      {"Control held for control+c", {.heldMods = control, .lockedMods = lock}, control, NeutralState{lock, 0}},
      {"Alt held for control+c", {.heldMods = alt}, control, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto neutral = neutralStateFor(c.state, c.own);
    ASSERT_EQ(neutral.has_value(), c.expected.has_value());
    if (!neutral) continue;
    EXPECT_EQ(neutral->unlockMods, c.expected->unlockMods);
    EXPECT_EQ(neutral->lockedGroup, c.expected->lockedGroup);
  }
}

}  // namespace
}  // namespace kilvra::windowcontrol
