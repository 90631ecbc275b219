#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "window-control/keys.h"

struct xkb_context;
struct xkb_keymap;

namespace kilvra::windowcontrol {

// One key press that makes a character or a named key: the evdev codes of
// the modifier keys to hold (in the order to press them), then the key.
struct KeyPress {
  std::vector<std::uint32_t> held;
  std::uint32_t code = 0;
  bool operator==(const KeyPress&) const = default;
};

// What a keyboard layout can type, worked out with libxkbcommon from the
// keyboard map KWin uses, in one group (the layout the user has chosen) and
// with Caps Lock as it stands: for each character, the key and the modifier
// keys (Shift, AltGr, the fifth-level key) that produce it, found by
// pressing them in a model of KWin's keyboard state. Fake input sends key
// codes only, so a character no key produces cannot be typed.
class KeyLayout {
 public:
  // Nothing when the map cannot be compiled.
  static std::optional<KeyLayout> fromKeymap(std::string_view keymapText, std::uint32_t group, bool capsLock);
  static std::optional<KeyLayout> fromNames(const char* layout, const char* variant, std::uint32_t group, bool capsLock);

  // The press that types `character`; tab, line feed and carriage return are
  // the Tab and Return keys. Nothing when the layout cannot make it.
  std::optional<KeyPress> press(char32_t character) const;
  // The key for a named key (letters as the layout places them).
  std::optional<std::uint32_t> key(NamedKey key) const;
  // The modifier key that gives `modifier`.
  std::uint32_t modifierKey(Modifier modifier) const;

 private:
  void build(xkb_keymap* keymap, std::uint32_t group, bool capsLock);

  std::map<char32_t, KeyPress> characters_;
  std::map<char32_t, std::uint32_t> letters_;  // unshifted letters, for the named letter keys
};

}  // namespace kilvra::windowcontrol
