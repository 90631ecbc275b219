/*
 * Builds the XKB keymap for typing arbitrary text: fixed rows for named and modifier keys, and the
 * remaining keycodes handed out to characters on demand. prepare() comes first, as it assigns the
 * codes that keyOf() looks up and text() writes out. Control characters are stored under the
 * character that Control is pressed with, so both prepare() and keyOf() go through the same
 * mapping. Assignments last across calls until the codes run out, which keeps the keymap unchanged
 * for text made of known characters.
 */
#include "window-control/wlroots/keymap.h"

#include <algorithm>
#include <array>
#include <set>
#include <vector>
#include <xkbcommon/xkbcommon.h>

namespace kilvra::windowcontrol::wlroots {
namespace {

constexpr std::uint32_t keycodeOffset = 8;  // XKB keycode = evdev code + 8
constexpr std::uint32_t lowestKeycode = 9;
constexpr std::uint32_t highestKeycode = 255;

struct FixedKey {
  std::uint32_t code;
  const char* keysyms;  // both levels where Shift changes what the key gives
};

// The named keys, in NamedKey order, at their evdev codes.
constexpr std::array<FixedKey, 17> namedKeys{{
    {28, "Return"}, {15, "Tab, ISO_Left_Tab"}, {1, "Escape"}, {14, "BackSpace"}, {111, "Delete"}, {105, "Left"}, {106, "Right"},
    {108, "Down"}, {103, "Up"}, {102, "Home"}, {107, "End"}, {104, "Prior"}, {109, "Next"}, {46, "c, C"},
    {32, "d, D"}, {44, "z, Z"}, {30, "a, A"},
}};

struct ModifierKey {
  std::uint32_t code;
  const char* keysym;
  const char* realModifier;
  std::uint32_t mask;
};

// In Modifier order: control, shift, option, command.
constexpr std::array<ModifierKey, 4> modifierKeys{{
    {29, "Control_L", "Control", 1u << 2},
    {42, "Shift_L", "Shift", 1u << 0},
    {56, "Alt_L", "Mod1", 1u << 3},
    {125, "Super_L", "Mod4", 1u << 6},
}};

// Keeps characters off the codes in the two tables, where a second binding would clash with the
// named or modifier key.
bool fixed(std::uint32_t code) {
  for (const auto& key : namedKeys) {
    if (key.code == code) return true;
  }
  for (const auto& key : modifierKeys) {
    if (key.code == code) return true;
  }
  return false;
}

// The evdev codes left for characters, lowest first.
const std::vector<std::uint32_t>& freeCodes() {
  static const std::vector<std::uint32_t> codes = [] {
    std::vector<std::uint32_t> found;
    // Keycodes 9 to 255 are evdev codes 1 to 247. The tables take 17 + 4 of them, which leaves 226
    // for characters.
    for (std::uint32_t keycode = lowestKeycode; keycode <= highestKeycode; ++keycode) {
      if (!fixed(keycode - keycodeOffset)) found.push_back(keycode - keycodeOffset);
    }
    return found;
  }();
  return codes;
}

// The character a key produces, and whether Control must be held for it.
std::pair<char32_t, bool> produced(char32_t c) {
  // 0x03 becomes 'a' + 2 = 'c' with Control. Tab, line feed and carriage return are left out
  // because they have keys of their own.
  if (c >= 0x01 && c <= 0x1A && c != U'\t' && c != U'\n' && c != U'\r') return {U'a' + (c - 1), true};
  switch (c) {
    case U'\r': return {U'\n', false};  // both are the Return key
    case 0x1C: return {U'\\', true};
    case 0x1D: return {U']', true};
    case 0x1E: return {U'^', true};
    case 0x1F: return {U'_', true};
    default: return {c, false};
  }
}

// The key symbol that types `c` (already mapped by produced()).
xkb_keysym_t keysymOf(char32_t c) {
  switch (c) {
    case U'\t': return XKB_KEY_Tab;
    case U'\n':
    case U'\r': return XKB_KEY_Return;
    case 0x1B: return XKB_KEY_Escape;
    case 0x7F: return XKB_KEY_BackSpace;
    default: break;
  }
  // Control codes without a key, surrogates and values past the end of Unicode cannot be typed,
  // and prepare() refuses the whole text for one of them.
  if (c < 0x20 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return XKB_KEY_NoSymbol;
  // Latin-1 printable characters have keysyms of the same value, every
  // other one the Unicode range; xkbcommon knows the legacy names too.
  const xkb_keysym_t keysym = xkb_utf32_to_keysym(c);
  return keysym != XKB_KEY_NoSymbol ? keysym : 0x01000000 + c;
}

std::string keysymName(xkb_keysym_t keysym) {
  char name[64];
  if (xkb_keysym_get_name(keysym, name, sizeof(name)) <= 0) return {};
  return name;
}

}  // namespace

Keymap::Keymap() = default;

// The enum value is the row number, so a value added to either enum needs its row at the same
// position in the table.
std::uint32_t Keymap::codeOf(NamedKey key) { return namedKeys[static_cast<std::size_t>(key)].code; }
std::uint32_t Keymap::codeOf(Modifier modifier) { return modifierKeys[static_cast<std::size_t>(modifier)].code; }
std::uint32_t Keymap::maskOf(Modifier modifier) { return modifierKeys[static_cast<std::size_t>(modifier)].mask; }
std::size_t Keymap::characterCapacity() { return freeCodes().size(); }

std::optional<bool> Keymap::prepare(const std::u32string& text) {
  std::set<char32_t> needed;
  for (char32_t c : text) {
    const char32_t base = produced(c).first;
    if (keysymOf(base) == XKB_KEY_NoSymbol) return std::nullopt;
    needed.insert(base);
  }
  // Both refusals come before `characters_` is touched, so a refused text leaves the current
  // keymap as it was.
  if (needed.size() > characterCapacity()) return std::nullopt;
  std::size_t missing = 0;
  for (char32_t c : needed) missing += characters_.count(c) ? 0 : 1;
  if (missing == 0) return false;
  // With 226 codes, 220 in use and 10 missing, 230 does not fit and all assignments are dropped.
  // The loop below then places every needed character again, which fits because of the check
  // above. Keys looked up before this may now type something else.
  if (nextFree_ + missing > characterCapacity()) {
    characters_.clear();
    nextFree_ = 0;
  }
  for (char32_t c : needed) {
    if (!characters_.count(c)) characters_[c] = freeCodes()[nextFree_++];
  }
  return true;
}

std::optional<CharacterKey> Keymap::keyOf(char32_t character) const {
  const auto [base, control] = produced(character);
  auto found = characters_.find(base);
  if (found == characters_.end()) return std::nullopt;
  return CharacterKey{found->second, control};
}

std::string Keymap::text() const {
  std::string keycodes;
  std::string symbols;
  // Adds one key to both sections under the same name: evdev code 28 becomes <K36> with the value
  // 36.
  auto key = [&](std::uint32_t code, const std::string& body) {
    const std::string name = "<K" + std::to_string(code + keycodeOffset) + ">";
    keycodes += "    " + name + " = " + std::to_string(code + keycodeOffset) + ";\n";
    symbols += "    key " + name + " { " + body + " };\n";
  };
  for (const auto& named : namedKeys) key(named.code, std::string("[ ") + named.keysyms + " ]");
  for (const auto& modifier : modifierKeys) key(modifier.code, std::string("[ ") + modifier.keysym + " ]");
  for (const auto& [character, code] : characters_) {
    const std::string name = keysymName(keysymOf(character));
    // The type is spelled out so that the key has exactly two levels, and both carry the same
    // symbol.
    key(code, "type[Group1] = \"TWO_LEVEL\", [ " + name + ", " + name + " ]");
  }
  // Ties each modifier key to its real modifier, which has to agree with the mask in the same
  // table row, since maskOf() reports that one.
  for (const auto& modifier : modifierKeys) {
    symbols += std::string("    modifier_map ") + modifier.realModifier + " { <K" +
               std::to_string(modifier.code + keycodeOffset) + "> };\n";
  }
  return "xkb_keymap {\n"
         "  xkb_keycodes \"kilvra\" {\n    minimum = 8;\n    maximum = 255;\n" + keycodes + "  };\n"
         "  xkb_types \"kilvra\" { include \"complete\" };\n"
         "  xkb_compat \"kilvra\" { include \"complete\" };\n"
         "  xkb_symbols \"kilvra\" {\n" + symbols + "  };\n"
         "};\n";
}

}  // namespace kilvra::windowcontrol::wlroots
