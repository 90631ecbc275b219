#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "window-control/services/keys.h"

namespace kilvra::windowcontrol::wlroots {

// How one character is typed on the program's keyboard: a key, and whether
// Control is held (the C0 control characters other than tab, line feed,
// carriage return and escape).
struct CharacterKey {
  std::uint32_t code = 0;  // evdev code: the keymap's keycode minus 8
  bool control = false;
};

// The virtual keyboard's own XKB keymap: fixed keys for the named keys and
// the four modifiers (at their usual evdev codes), and one keycode per
// character typed, bound on both shift levels so no modifier state changes
// what it types. Keycodes stay within 9..255, which X clients behind
// XWayland can read.
class Keymap {
 public:
  Keymap();

  static std::uint32_t codeOf(NamedKey key);
  static std::uint32_t codeOf(Modifier modifier);
  // The modifier's bit in the masks of the modifiers request (real
  // modifiers: Shift, Control, Mod1 for option, Mod4 for command).
  static std::uint32_t maskOf(Modifier modifier);

  // Gives every character of `text` a key, reusing the ones it has. When
  // the keycodes run out, the character keys start afresh with this text's
  // alone. Returns whether the keymap changed (and must be sent again);
  // nothing when the text needs more distinct characters than there are
  // keycodes, or holds a character that has no key symbol.
  std::optional<bool> prepare(const std::u32string& text);
  // The key of a character that prepare() placed.
  std::optional<CharacterKey> keyOf(char32_t character) const;

  // The keymap in XKB's text format.
  std::string text() const;

  // How many keycodes characters may use.
  static std::size_t characterCapacity();

 private:
  std::map<char32_t, std::uint32_t> characters_;  // character -> evdev code
  std::uint32_t nextFree_ = 0;                    // index into the free keycodes
};

}  // namespace kilvra::windowcontrol::wlroots
