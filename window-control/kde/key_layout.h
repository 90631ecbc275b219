#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window-control/services/keys.h"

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

// The presses that type one character: one key, or a dead key and then
// the key it combines with.
using KeyPresses = std::vector<KeyPress>;

// Whether X clients (behind XWayland) can receive every key of the
// presses: X keycodes end at 255, so evdev codes above 247 (such as
// KEY_DOLLAR and KEY_EURO, which common maps give $ and €) never reach them.
bool reachesX11(const KeyPresses& presses);

// What a keyboard layout can type, worked out with libxkbcommon from the
// keyboard map KWin uses, in one group (the layout the user has chosen) and
// with Caps Lock as it stands: for each character, the key and the modifier
// keys (Shift, AltGr, the fifth-level key) that produce it, found by
// pressing them in a model of KWin's keyboard state. Fake input sends key
// codes only, so a character no key produces is typed the way the user
// would type it on that layout: a dead key, then a key, which the receiving
// application combines through the compose table of the user's locale. Only
// a dead key followed by one key whose sequence the table completes as
// exactly that character counts; anything else cannot be typed.
class KeyLayout {
 public:
  // Nothing when the map cannot be compiled. `composeLocale` names the
  // compose table the applications use (see `userComposeLocale`); with no
  // table for it, no character is made with a dead key.
  static std::optional<KeyLayout> fromKeymap(std::string_view keymapText, std::uint32_t group, bool capsLock,
                                             const std::string& composeLocale);
  static std::optional<KeyLayout> fromNames(const char* layout, const char* variant, std::uint32_t group, bool capsLock,
                                            const std::string& composeLocale);

  // The presses that type `character`, in order: one press when a key
  // makes it (tab, line feed and carriage return are the Tab and Return
  // keys; a key X clients can receive before one they cannot), otherwise a
  // dead key's press and then the other key's. Nothing when the layout
  // cannot make it either way.
  std::optional<KeyPresses> presses(char32_t character) const;
  // The key for a named key (letters as the layout places them).
  std::optional<std::uint32_t> key(NamedKey key) const;
  // The modifier key that gives `modifier`.
  std::uint32_t modifierKey(Modifier modifier) const;

 private:
  void build(xkb_context* context, xkb_keymap* keymap, std::uint32_t group, bool capsLock,
             const std::string& composeLocale);

  std::map<char32_t, KeyPresses> characters_;
  std::map<char32_t, std::uint32_t> letters_;  // unshifted letters, for the named letter keys
};

// The locale whose compose table applications use, as they pick it: the
// first of LC_ALL, LC_CTYPE and LANG that is set and not empty, else "C".
std::string userComposeLocale();

}  // namespace kilvra::windowcontrol
