#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kilvra::windowcontrol {

// Which spare keycode a character the keyboard map lacks is bound to: the
// least recently pressed one, and a keycode pressed lately not before its
// hold time is over (clients that read the map late still see its old
// symbol until then). Kept apart from X11Keyboard so that the choice can be
// tested without an X server.

// A slot is one shift level of a spare keycode (keycode × 4 + level), so that
// one keycode can carry up to four symbols at once.
struct SpareKey {
  std::uint16_t slot = 0;
  unsigned long keysym = 0;  // 0 (NoSymbol): nothing is bound in the slot
  std::chrono::steady_clock::time_point lastPress{};
};

// The slots to change, with the symbol each gets (0: nothing bound there),
// and the moment the change may be made.
struct SpareKeyChanges {
  std::vector<std::pair<std::uint16_t, unsigned long>> changes;
  std::chrono::steady_clock::time_point ready{};
};

// Binds every wanted symbol no spare key holds yet, never taking a key that
// holds another wanted symbol. Changes `pool` only on success; nothing when
// the pool has too few keys.
std::optional<SpareKeyChanges> bindSpareKeys(std::vector<SpareKey>& pool, const std::vector<unsigned long>& wanted,
                                             std::chrono::milliseconds hold);

// The keycodes that may be borrowed: those whose row (`width` keysyms per
// keycode from `minCode` on, as the core keyboard map lists them) holds no
// symbol in any column, that are no modifier and that no other process has
// borrowed. A keycode holding only vendor symbols (XF86 media, power and
// launcher keys) is a physical key that desktop daemons may grab, so it is
// never spare.
std::vector<std::uint8_t> spareKeycodes(const std::vector<unsigned long>& keymap, int width, int minCode,
                                        const std::set<std::uint8_t>& modifiers, const std::set<std::uint8_t>& taken);

// Gives back the bound keys not pressed within `idle` before `now`.
SpareKeyChanges releaseSpareKeys(std::vector<SpareKey>& pool, std::chrono::steady_clock::time_point now,
                                 std::chrono::milliseconds idle, std::chrono::milliseconds hold);

}  // namespace kilvra::windowcontrol
