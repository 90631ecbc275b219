/*
 * Checks the keymap text that Keymap generates by compiling it with libxkbcommon and pressing its
 * keys, so a wrong symbol or modifier shows up as wrong output. A compiled keymap is a snapshot of
 * the text it was given, so the tests that need characters call prepare first and compile text()
 * afterwards. Codes from keyOf and codeOf then go to the compiled map, which reports the text,
 * symbol or active modifier they give. The last test compiles nothing and checks only how codes
 * are kept, replaced and refused across calls to prepare.
 */
#include "window-control/wlroots/keymap.h"

#include <gtest/gtest.h>

#include <memory>
#include <xkbcommon/xkbcommon.h>

#include "common/utf8.h"

namespace kilvra::windowcontrol::wlroots {
namespace {

// The keymap compiled as the compositor compiles it, and what each key types.
class Compiled {
 public:
  // Text that does not parse leaves a null keymap instead of throwing. Assert ok() before calling
  // the other methods, which build their state from the keymap without checking it.
  explicit Compiled(const std::string& text)
      : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref),
        keymap_(xkb_keymap_new_from_string(context_.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                           XKB_KEYMAP_COMPILE_NO_FLAGS),
                xkb_keymap_unref) {}
  bool ok() const { return keymap_ != nullptr; }

  // Each call starts from a new state, so no modifier carries over from an earlier key. `code` is
  // an evdev code and xkb keycodes lie 8 higher: code 1 is looked up as keycode 9.
  std::string typed(std::uint32_t code, std::uint32_t mods = 0) const {
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap_.get()), xkb_state_unref);
    // The mask is given as held-down modifiers; latched and locked modifiers and the layout stay
    // at zero.
    xkb_state_update_mask(state.get(), mods, 0, 0, 0, 0, 0);
    char out[64] = {};
    // This call also applies xkb's Control transformation: with Control active, a key for c (0x63)
    // gives 0x63 & 0x1f = 0x03.
    xkb_state_key_get_utf8(state.get(), code + 8, out, sizeof(out));
    return out;
  }
  xkb_keysym_t keysym(std::uint32_t code) const {
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap_.get()), xkb_state_unref);
    return xkb_state_key_get_one_sym(state.get(), code + 8);
  }
  bool modifierActive(std::uint32_t mask, const char* name) const {
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap_.get()), xkb_state_unref);
    xkb_state_update_mask(state.get(), mask, 0, 0, 0, 0, 0);
    // The result is negative when the keymap has no modifier of that name, so comparing with > 0
    // makes an unknown name count as inactive.
    return xkb_state_mod_name_is_active(state.get(), name, XKB_STATE_MODS_EFFECTIVE) > 0;
  }

 private:
  // Declared before keymap_ because members are initialised in this order and the keymap is
  // compiled in this context.
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context_;
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap_;
};

TEST(Keymap, EveryCharacterTypesItselfWhateverItIs) {
  Keymap keymap;
  const std::string text = "aA zZ é Ñ ß œ € 中文 한 👩‍💻 🇫🇷 \u200d ~`!@#$%^&*()_+-={}[]|\\:;\"'<>,.?/";
  // With a C1 control and a noncharacter, which are text too.
  const std::u32string characters = utf8::codePoints(text, utf8::Replacement::maximalSubpart) + U"\u0085\uFFFE";
  ASSERT_EQ(keymap.prepare(characters), true);
  Compiled compiled(keymap.text());
  ASSERT_TRUE(compiled.ok()) << keymap.text();
  for (char32_t c : characters) {
    auto key = keymap.keyOf(c);
    ASSERT_TRUE(key) << static_cast<std::uint32_t>(c);
    EXPECT_FALSE(key->control);
    // With the offset of 8 added, the keycode must stay within 9 to 255, so usable codes run from
    // 1 to 247.
    EXPECT_GE(key->code + 8, 9u);
    EXPECT_LE(key->code + 8, 255u);
    std::string expected;
    utf8::append(expected, c);
    EXPECT_EQ(compiled.typed(key->code), expected) << "U+" << std::hex << static_cast<std::uint32_t>(c);
    // Shift held by the user changes nothing.
    EXPECT_EQ(compiled.typed(key->code, Keymap::maskOf(Modifier::shift)), expected);
  }
}

TEST(Keymap, ControlCharactersAreKeysWithControlOrTheirOwnKeys) {
  Keymap keymap;
  ASSERT_EQ(keymap.prepare(U"\t\n\r\x1b\x7f\x03\x1f"), true);
  Compiled compiled(keymap.text());
  ASSERT_TRUE(compiled.ok());
  EXPECT_EQ(compiled.keysym(keymap.keyOf(U'\t')->code), XKB_KEY_Tab);
  EXPECT_EQ(compiled.keysym(keymap.keyOf(U'\n')->code), XKB_KEY_Return);
  EXPECT_EQ(keymap.keyOf(U'\r')->code, keymap.keyOf(U'\n')->code);
  EXPECT_EQ(compiled.keysym(keymap.keyOf(0x1b)->code), XKB_KEY_Escape);
  EXPECT_EQ(compiled.keysym(keymap.keyOf(0x7f)->code), XKB_KEY_BackSpace);
  auto interrupt = keymap.keyOf(0x03);
  ASSERT_TRUE(interrupt && interrupt->control);
  EXPECT_EQ(compiled.keysym(interrupt->code), XKB_KEY_c);
  EXPECT_EQ(compiled.typed(interrupt->code, Keymap::maskOf(Modifier::control)), "\x03");
  // Only the outcome is pinned here, not which key carries 0x1f.
  EXPECT_EQ(compiled.typed(keymap.keyOf(0x1f)->code, Keymap::maskOf(Modifier::control)), "\x1f");
}

TEST(Keymap, NamedKeysAndModifiersAreFixed) {
  Keymap keymap;
  // Nothing has been prepared, so the named keys and modifiers must already be in the initial
  // text.
  Compiled compiled(keymap.text());
  ASSERT_TRUE(compiled.ok());
  struct Case {
    NamedKey key;
    xkb_keysym_t keysym;
  } cases[] = {
      {NamedKey::enter, XKB_KEY_Return}, {NamedKey::tab, XKB_KEY_Tab},         {NamedKey::escape, XKB_KEY_Escape},
      {NamedKey::backspace, XKB_KEY_BackSpace}, {NamedKey::forwardDelete, XKB_KEY_Delete},
      {NamedKey::arrowLeft, XKB_KEY_Left}, {NamedKey::arrowRight, XKB_KEY_Right}, {NamedKey::arrowDown, XKB_KEY_Down},
      {NamedKey::arrowUp, XKB_KEY_Up},   {NamedKey::home, XKB_KEY_Home},       {NamedKey::end, XKB_KEY_End},
      {NamedKey::pageUp, XKB_KEY_Prior}, {NamedKey::pageDown, XKB_KEY_Next},   {NamedKey::c, XKB_KEY_c},
      {NamedKey::d, XKB_KEY_d},          {NamedKey::z, XKB_KEY_z},             {NamedKey::a, XKB_KEY_a},
  };
  for (const Case& c : cases) EXPECT_EQ(compiled.keysym(Keymap::codeOf(c.key)), c.keysym);
  EXPECT_EQ(compiled.typed(Keymap::codeOf(NamedKey::c), Keymap::maskOf(Modifier::control)), "\x03");
  EXPECT_TRUE(compiled.modifierActive(Keymap::maskOf(Modifier::control), XKB_MOD_NAME_CTRL));
  EXPECT_TRUE(compiled.modifierActive(Keymap::maskOf(Modifier::shift), XKB_MOD_NAME_SHIFT));
  EXPECT_TRUE(compiled.modifierActive(Keymap::maskOf(Modifier::option), XKB_MOD_NAME_ALT));
  EXPECT_TRUE(compiled.modifierActive(Keymap::maskOf(Modifier::command), XKB_MOD_NAME_LOGO));
  // Characters never take a named key's or a modifier's keycode.
  Keymap full;
  std::u32string many;
  // Consecutive code points are all distinct, so this fills the map to exactly its capacity, which
  // prepare must still accept.
  for (char32_t c = 0x4E00; many.size() < Keymap::characterCapacity(); ++c) many += c;
  ASSERT_EQ(full.prepare(many), true);
  for (char32_t c : many) {
    for (NamedKey key : {NamedKey::enter, NamedKey::a, NamedKey::pageDown}) EXPECT_NE(full.keyOf(c)->code, Keymap::codeOf(key));
    EXPECT_NE(full.keyOf(c)->code, Keymap::codeOf(Modifier::command));
  }
}

TEST(Keymap, KeysAreReusedAndTheMapStartsAfreshWhenFull) {
  Keymap keymap;
  EXPECT_EQ(keymap.prepare(U"héllo"), true);
  const auto e = keymap.keyOf(U'é')->code;
  EXPECT_EQ(keymap.prepare(U"hé"), false);  // nothing new: no keymap to send
  EXPECT_EQ(keymap.keyOf(U'é')->code, e);
  std::u32string many;
  // "héllo" has four distinct characters, so capacity - 3 new ones make capacity + 1 together: one
  // too many to add, yet few enough to fit alone.
  for (char32_t c = 0x4E00; many.size() < Keymap::characterCapacity() - 3; ++c) many += c;
  EXPECT_EQ(keymap.prepare(many), true);  // starts afresh: these alone
  EXPECT_FALSE(keymap.keyOf(U'é'));
  ASSERT_TRUE(keymap.keyOf(many.back()));
  // More distinct characters than keycodes, or a character with no key symbol, cannot be typed.
  many += U"abcdef";
  // Now capacity - 3 + 6 = capacity + 3 distinct characters, which not even an empty map can hold.
  EXPECT_FALSE(keymap.prepare(many));
  // A surrogate, and below it the first value past U+10FFFF: neither is a Unicode character.
  EXPECT_FALSE(keymap.prepare(std::u32string(1, char32_t{0xD800})));
  EXPECT_FALSE(keymap.prepare(std::u32string(1, char32_t{0x110000})));
}

}  // namespace
}  // namespace kilvra::windowcontrol::wlroots
