// What a layout can type, worked out from real keyboard maps (xkb-data).
#include "window-control/kde/key_layout.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

namespace kilvra::windowcontrol {
namespace {

struct Case {
  const char* layouts;
  std::uint32_t group;
  bool capsLock;
  char32_t character;
  std::optional<KeyPress> expected;
};

TEST(KeyLayoutTest, EachCharacterGetsTheKeyAndLevelThatMakeIt) {
  const Case cases[] = {
      {"us", 0, false, U'a', KeyPress{{}, KEY_A}},
      {"us", 0, false, U'A', KeyPress{{KEY_LEFTSHIFT}, KEY_A}},
      {"us", 0, false, U'!', KeyPress{{KEY_LEFTSHIFT}, KEY_1}},
      {"us", 0, false, U'\t', KeyPress{{}, KEY_TAB}},
      {"us", 0, false, U'\n', KeyPress{{}, KEY_ENTER}},
      {"us", 0, false, U'\r', KeyPress{{}, KEY_ENTER}},
      {"us", 0, false, U'é', std::nullopt},
      {"us", 0, false, U'中', std::nullopt},
      // Caps Lock turns the levels of letters round, not of digits.
      {"us", 0, true, U'a', KeyPress{{KEY_LEFTSHIFT}, KEY_A}},
      {"us", 0, true, U'A', KeyPress{{}, KEY_A}},
      {"us", 0, true, U'1', KeyPress{{}, KEY_1}},
      // German: z and y swapped, ß on its own key, @ on AltGr.
      {"de", 0, false, U'z', KeyPress{{}, KEY_Y}},
      {"de", 0, false, U'ß', KeyPress{{}, KEY_MINUS}},
      {"de", 0, false, U'@', KeyPress{{KEY_RIGHTALT}, KEY_Q}},
      // The group chosen is the layout that types.
      {"us,de", 0, false, U'ß', std::nullopt},
      {"us,de", 1, false, U'ß', KeyPress{{}, KEY_MINUS}},
      {"us,de", 1, false, U'z', KeyPress{{}, KEY_Y}},
  };
  for (const Case& c : cases) {
    auto layout = KeyLayout::fromNames(c.layouts, "", c.group, c.capsLock);
    ASSERT_TRUE(layout) << c.layouts;
    EXPECT_EQ(layout->press(c.character), c.expected)
        << c.layouts << " group " << c.group << " caps " << c.capsLock << " U+" << std::hex << unsigned(c.character);
  }
}

TEST(KeyLayoutTest, NamedLetterKeysFollowTheLayout) {
  auto german = KeyLayout::fromNames("de", "", 0, false);
  ASSERT_TRUE(german);
  EXPECT_EQ(german->key(NamedKey::z), std::optional<std::uint32_t>(KEY_Y));
  EXPECT_EQ(german->key(NamedKey::a), std::optional<std::uint32_t>(KEY_A));
  EXPECT_EQ(german->key(NamedKey::enter), std::optional<std::uint32_t>(KEY_ENTER));
  auto french = KeyLayout::fromNames("fr", "", 0, false);
  ASSERT_TRUE(french);
  EXPECT_EQ(french->key(NamedKey::a), std::optional<std::uint32_t>(KEY_Q));
  EXPECT_EQ(french->key(NamedKey::z), std::optional<std::uint32_t>(KEY_W));
}

TEST(KeyLayoutTest, AMapThatDoesNotCompileGivesNothing) {
  EXPECT_FALSE(KeyLayout::fromKeymap("xkb_keymap { nonsense", 0, false));
}

}  // namespace
}  // namespace kilvra::windowcontrol
