#include "window-control/kde/key_layout.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdlib>
#include <linux/input-event-codes.h>
#include <set>
#include <string>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include "common/utf8.h"

namespace kilvra::windowcontrol {

namespace {

// libxkbcommon numbers keys 8 above the kernel's evdev codes.
constexpr std::uint32_t evdevOffset = 8;
// The highest keycode the X protocol carries.
constexpr xkb_keycode_t maxX11Keycode = 255;

struct ContextDeleter {
  void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
  void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct StateDeleter {
  void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
struct ComposeTableDeleter {
  void operator()(xkb_compose_table* table) const { xkb_compose_table_unref(table); }
};
struct ComposeStateDeleter {
  void operator()(xkb_compose_state* state) const { xkb_compose_state_unref(state); }
};
using Context = std::unique_ptr<xkb_context, ContextDeleter>;
using Keymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;
using State = std::unique_ptr<xkb_state, StateDeleter>;
using ComposeTable = std::unique_ptr<xkb_compose_table, ComposeTableDeleter>;
using ComposeState = std::unique_ptr<xkb_compose_state, ComposeStateDeleter>;

// One key with its held modifiers, and the key symbol it gives.
struct SymbolPress {
  xkb_keysym_t symbol;
  KeyPress press;
};

// The one character a compose sequence gives, or nothing when it gives
// none, several, or text that is not UTF-8.
std::optional<char32_t> composedCharacter(xkb_compose_state* state) {
  // The longest result in the tables is a few characters; anything that
  // does not fit is more than one character anyway.
  char text[64];
  const int length = xkb_compose_state_get_utf8(state, text, sizeof text);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return std::nullopt;
  const std::string_view bytes(text, static_cast<std::size_t>(length));
  auto decoded = utf8::decodeAt(bytes, 0);
  if (!decoded || decoded->length != bytes.size()) return std::nullopt;
  return decoded->codePoint;
}

bool isDead(xkb_keysym_t symbol) {
  char name[64];
  const int length = xkb_keysym_get_name(symbol, name, sizeof name);
  return length > 5 && std::string_view(name, static_cast<std::size_t>(length)).starts_with("dead_");
}

// The characters that a dead key and then one more key make, through the
// locale's compose table, each with the first such pair found (the lists
// hold the plainest presses first). Every pair is tried: a few dozen dead
// symbols at most times the few hundred symbols a layout has.
std::map<char32_t, KeyPresses> deadKeySequences(xkb_context* context, const std::string& locale,
                                                const std::vector<SymbolPress>& dead,
                                                const std::vector<SymbolPress>& following) {
  std::map<char32_t, KeyPresses> made;
  ComposeTable table(xkb_compose_table_new_from_locale(context, locale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS));
  if (!table) return made;
  ComposeState state(xkb_compose_state_new(table.get(), XKB_COMPOSE_STATE_NO_FLAGS));
  if (!state) return made;
  for (const SymbolPress& first : dead) {
    for (const SymbolPress& second : following) {
      xkb_compose_state_reset(state.get());
      xkb_compose_state_feed(state.get(), first.symbol);
      if (xkb_compose_state_get_status(state.get()) != XKB_COMPOSE_COMPOSING) break;
      xkb_compose_state_feed(state.get(), second.symbol);
      if (xkb_compose_state_get_status(state.get()) != XKB_COMPOSE_COMPOSED) continue;
      auto character = composedCharacter(state.get());
      if (character && !made.count(*character)) made.emplace(*character, KeyPresses{first.press, second.press});
    }
  }
  return made;
}

Context newContext() {
  // The library would log to standard error; its messages are dropped.
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (context) xkb_context_set_log_fn(context, [](xkb_context*, xkb_log_level, const char*, va_list) {});
  return Context(context);
}

// The first key whose first level in `group` is one of `symbols`, in the
// order they are listed; `usual` (a key real keyboards have) first, since
// maps also give some symbols to keys no keyboard sends.
std::optional<xkb_keycode_t> keyWithSymbol(xkb_keymap* keymap, std::uint32_t group,
                                           std::initializer_list<xkb_keysym_t> symbols, xkb_keycode_t usual = 0) {
  for (xkb_keysym_t wanted : symbols) {
    if (usual) {
      const xkb_keysym_t* found = nullptr;
      if (xkb_keymap_key_get_syms_by_level(keymap, usual, group, 0, &found) == 1 && found[0] == wanted) return usual;
    }
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
      const xkb_keysym_t* found = nullptr;
      int count = xkb_keymap_key_get_syms_by_level(keymap, code, group, 0, &found);
      if (count == 1 && found[0] == wanted) return code;
    }
  }
  return std::nullopt;
}

}  // namespace

bool reachesX11(const KeyPresses& presses) {
  auto reaches = [](std::uint32_t code) { return code + evdevOffset <= maxX11Keycode; };
  return std::all_of(presses.begin(), presses.end(), [&](const KeyPress& press) {
    return reaches(press.code) && std::all_of(press.held.begin(), press.held.end(), reaches);
  });
}

std::string userComposeLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "C";
}

std::optional<KeyLayout> KeyLayout::fromKeymap(std::string_view keymapText, std::uint32_t group, bool capsLock,
                                               const std::string& composeLocale) {
  Context context = newContext();
  if (!context) return std::nullopt;
  const std::string text(keymapText);
  Keymap keymap(xkb_keymap_new_from_string(context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                           XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return std::nullopt;
  KeyLayout layout;
  layout.build(context.get(), keymap.get(), group, capsLock, composeLocale);
  return layout;
}

std::optional<KeyLayout> KeyLayout::fromNames(const char* layoutName, const char* variant, std::uint32_t group,
                                              bool capsLock, const std::string& composeLocale) {
  Context context = newContext();
  if (!context) return std::nullopt;
  xkb_rule_names names{"evdev", "pc105", layoutName, variant, nullptr};
  Keymap keymap(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return std::nullopt;
  KeyLayout layout;
  layout.build(context.get(), keymap.get(), group, capsLock, composeLocale);
  return layout;
}

void KeyLayout::build(xkb_context* context, xkb_keymap* keymap, std::uint32_t group, bool capsLock,
                      const std::string& composeLocale) {
  if (group >= xkb_keymap_num_layouts(keymap)) group = 0;
  const auto shift = keyWithSymbol(keymap, group, {XKB_KEY_Shift_L, XKB_KEY_Shift_R}, KEY_LEFTSHIFT + evdevOffset);
  const auto levelThree = keyWithSymbol(keymap, group, {XKB_KEY_ISO_Level3_Shift}, KEY_RIGHTALT + evdevOffset);
  const auto levelFive = keyWithSymbol(keymap, group, {XKB_KEY_ISO_Level5_Shift});
  // The combinations to try, fewest keys first, so that the plainest way
  // to type a character wins.
  std::vector<std::vector<xkb_keycode_t>> combinations{{}};
  for (const auto& modifier : {shift, levelThree, levelFive}) {
    if (!modifier) continue;
    const std::size_t existing = combinations.size();
    for (std::size_t i = 0; i < existing; ++i) {
      auto with = combinations[i];
      with.push_back(*modifier);
      combinations.push_back(with);
    }
  }
  std::stable_sort(combinations.begin(), combinations.end(),
                   [](const auto& a, const auto& b) { return a.size() < b.size(); });
  const xkb_mod_index_t capsIndex = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CAPS);
  const xkb_mod_mask_t locked = capsLock && capsIndex != XKB_MOD_INVALID ? (1u << capsIndex) : 0;
  // Every key symbol the keys give, each with its plainest press, in the
  // order found; the dead ones apart.
  std::vector<SymbolPress> symbols;
  std::vector<SymbolPress> deadSymbols;
  std::set<xkb_keysym_t> seen;
  // Keys X clients can receive first, in every combination: maps give
  // some characters to keys beyond X's keycodes too ($ and € to KEY_DOLLAR
  // and KEY_EURO), which would otherwise win for having no modifier.
  for (const bool beyondX11 : {false, true}) {
    for (const auto& combination : combinations) {
      State state(xkb_state_new(keymap));
      if (!state) continue;
      xkb_state_update_mask(state.get(), 0, 0, locked, 0, 0, group);
      for (xkb_keycode_t held : combination) xkb_state_update_key(state.get(), held, XKB_KEY_DOWN);
      for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
        if (code < evdevOffset || (code > maxX11Keycode) != beyondX11) continue;
        KeyPress press;
        for (xkb_keycode_t held : combination) press.held.push_back(held - evdevOffset);
        press.code = code - evdevOffset;
        // The symbol as applications read it, Caps Lock's capitals included.
        const xkb_keysym_t symbol = xkb_state_key_get_one_sym(state.get(), code);
        if (symbol != XKB_KEY_NoSymbol && seen.insert(symbol).second) {
          (isDead(symbol) ? deadSymbols : symbols).push_back({symbol, press});
        }
        const char32_t made = xkb_state_key_get_utf32(state.get(), code);
        if (made == 0 || characters_.count(made)) continue;
        characters_.emplace(made, KeyPresses{std::move(press)});
      }
    }
  }
  // A character a single key makes keeps that key.
  if (!deadSymbols.empty()) {
    // The key after the dead key: a plain one (Space for the accent
    // itself) before a second dead key.
    std::vector<SymbolPress> following = symbols;
    following.insert(following.end(), deadSymbols.begin(), deadSymbols.end());
    for (auto& [character, presses] : deadKeySequences(context, composeLocale, deadSymbols, following)) {
      characters_.emplace(character, std::move(presses));
    }
  }
  for (char32_t letter : {U'a', U'c', U'd', U'z'}) {
    if (auto code = keyWithSymbol(keymap, group, {static_cast<xkb_keysym_t>(letter)})) {
      letters_[letter] = *code - evdevOffset;
    }
  }
}

std::optional<KeyPresses> KeyLayout::presses(char32_t character) const {
  // A line feed is typed as Return, which the layout knows as a carriage return.
  if (character == U'\n') character = U'\r';
  auto found = characters_.find(character);
  if (found == characters_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::uint32_t> KeyLayout::key(NamedKey key) const {
  auto letter = [this](char32_t name, std::uint32_t fallback) {
    auto found = letters_.find(name);
    return found == letters_.end() ? fallback : found->second;
  };
  switch (key) {
    case NamedKey::enter: return KEY_ENTER;
    case NamedKey::tab: return KEY_TAB;
    case NamedKey::escape: return KEY_ESC;
    case NamedKey::backspace: return KEY_BACKSPACE;
    case NamedKey::forwardDelete: return KEY_DELETE;
    case NamedKey::arrowLeft: return KEY_LEFT;
    case NamedKey::arrowRight: return KEY_RIGHT;
    case NamedKey::arrowDown: return KEY_DOWN;
    case NamedKey::arrowUp: return KEY_UP;
    case NamedKey::home: return KEY_HOME;
    case NamedKey::end: return KEY_END;
    case NamedKey::pageUp: return KEY_PAGEUP;
    case NamedKey::pageDown: return KEY_PAGEDOWN;
    case NamedKey::c: return letter(U'c', KEY_C);
    case NamedKey::d: return letter(U'd', KEY_D);
    case NamedKey::z: return letter(U'z', KEY_Z);
    case NamedKey::a: return letter(U'a', KEY_A);
  }
  return std::nullopt;
}

std::uint32_t KeyLayout::modifierKey(Modifier modifier) const {
  switch (modifier) {
    case Modifier::control: return KEY_LEFTCTRL;
    case Modifier::shift: return KEY_LEFTSHIFT;
    case Modifier::option: return KEY_LEFTALT;
    case Modifier::command: return KEY_LEFTMETA;
  }
  return KEY_LEFTCTRL;
}

}  // namespace kilvra::windowcontrol
