// What a layout can type, worked out from real keyboard maps (xkb-data).
#include "window-control/kde/key_layout.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <linux/input-event-codes.h>
#include <ostream>

namespace kilvra::windowcontrol {

void PrintTo(const KeyPress& press, std::ostream* out) {
  *out << "{held";
  for (std::uint32_t held : press.held) *out << " " << held;
  *out << ", key " << press.code << "}";
}

namespace {

// The compose table most desktops use; the tests name it rather than take
// the test run's own locale.
const std::string utf8Locale = "en_US.UTF-8";

struct Case {
  const char* layouts;
  std::uint32_t group;
  bool capsLock;
  char32_t character;
  std::optional<KeyPresses> expected;
};

KeyPresses one(std::vector<std::uint32_t> held, std::uint32_t code) { return {KeyPress{std::move(held), code}}; }

void check(const Case& c) {
  auto layout = KeyLayout::fromNames(c.layouts, "", c.group, c.capsLock, utf8Locale);
  ASSERT_TRUE(layout) << c.layouts;
  EXPECT_EQ(layout->presses(c.character), c.expected)
      << c.layouts << " group " << c.group << " caps " << c.capsLock << " U+" << std::hex << unsigned(c.character);
}

TEST(KeyLayoutTest, EachCharacterGetsTheKeyAndLevelThatMakeIt) {
  const Case cases[] = {
      {"us", 0, false, U'a', one({}, KEY_A)},
      {"us", 0, false, U'A', one({KEY_LEFTSHIFT}, KEY_A)},
      {"us", 0, false, U'!', one({KEY_LEFTSHIFT}, KEY_1)},
      {"us", 0, false, U'\t', one({}, KEY_TAB)},
      {"us", 0, false, U'\n', one({}, KEY_ENTER)},
      {"us", 0, false, U'\r', one({}, KEY_ENTER)},
      {"us", 0, false, U'é', std::nullopt},
      {"us", 0, false, U'中', std::nullopt},
      // Caps Lock turns the levels of letters round, not of digits.
      {"us", 0, true, U'a', one({KEY_LEFTSHIFT}, KEY_A)},
      {"us", 0, true, U'A', one({}, KEY_A)},
      {"us", 0, true, U'1', one({}, KEY_1)},
      // German: z and y swapped, ß on its own key, @ on AltGr.
      {"de", 0, false, U'z', one({}, KEY_Y)},
      {"de", 0, false, U'ß', one({}, KEY_MINUS)},
      {"de", 0, false, U'@', one({KEY_RIGHTALT}, KEY_Q)},
      // The group chosen is the layout that types.
      {"us,de", 0, false, U'ß', std::nullopt},
      {"us,de", 1, false, U'ß', one({}, KEY_MINUS)},
      {"us,de", 1, false, U'z', one({}, KEY_Y)},
      // The maps also give $ and € to KEY_DOLLAR and KEY_EURO, beyond the
      // keycodes X clients can receive: the keys of the layout come first.
      {"us,de", 0, false, U'$', one({KEY_LEFTSHIFT}, KEY_4)},
      {"us,de", 1, false, U'$', one({KEY_LEFTSHIFT}, KEY_4)},
      {"us,de", 1, false, U'€', one({KEY_RIGHTALT}, KEY_E)},
  };
  for (const Case& c : cases) check(c);
}

TEST(KeyLayoutTest, OnlyKeysWithAnX11KeycodeReachXWaylandWindows) {
  EXPECT_TRUE(reachesX11(one({KEY_LEFTSHIFT}, KEY_4)));
  EXPECT_TRUE(reachesX11({KeyPress{{}, KEY_EQUAL}, KeyPress{{}, KEY_E}}));
  EXPECT_FALSE(reachesX11(one({}, KEY_DOLLAR)));
  EXPECT_FALSE(reachesX11(one({KEY_LEFTSHIFT}, KEY_EURO)));
  // A US layout has € on KEY_EURO alone: a Wayland window can get it, an X one cannot.
  auto us = KeyLayout::fromNames("us", "", 0, false, utf8Locale);
  ASSERT_TRUE(us);
  auto euro = us->presses(U'€');
  ASSERT_TRUE(euro);
  EXPECT_FALSE(reachesX11(*euro));
}

// German keys: ´ (dead acute, Shift: dead grave) left of Backspace, ^ (dead
// circumflex) left of 1.
const KeyPress deadAcute{{}, KEY_EQUAL};
const KeyPress deadGrave{{KEY_LEFTSHIFT}, KEY_EQUAL};
const KeyPress deadCircumflex{{}, KEY_GRAVE};

TEST(KeyLayoutTest, CharactersNoKeyMakesAreADeadKeyAndThenAKey) {
  const Case cases[] = {
      {"de", 0, false, U'é', KeyPresses{deadAcute, {{}, KEY_E}}},
      {"de", 0, false, U'è', KeyPresses{deadGrave, {{}, KEY_E}}},
      {"de", 0, false, U'â', KeyPresses{deadCircumflex, {{}, KEY_A}}},
      {"de", 0, false, U'ê', KeyPresses{deadCircumflex, {{}, KEY_E}}},
      {"de", 0, false, U'ú', KeyPresses{deadAcute, {{}, KEY_U}}},
      {"de", 0, false, U'Ú', KeyPresses{deadAcute, {{KEY_LEFTSHIFT}, KEY_U}}},
      // The dead key then Space gives the accent itself.
      {"de", 0, false, U'^', KeyPresses{deadCircumflex, {{}, KEY_SPACE}}},
      // What one key makes stays one press, also where a dead key would do.
      {"de", 0, false, U'e', one({}, KEY_E)},
      {"de", 0, false, U'ü', one({}, KEY_LEFTBRACE)},
      {"us(intl)", 0, false, U'é', one({KEY_RIGHTALT}, KEY_E)},
      {"us(intl)", 0, false, U'ê', KeyPresses{{{KEY_LEFTSHIFT}, KEY_6}, {{}, KEY_E}}},
      // Caps Lock: the letter after the dead key is the capital, so the
      // capital comes without Shift and the small letter with it.
      {"de", 0, true, U'É', KeyPresses{deadAcute, {{}, KEY_E}}},
      {"de", 0, true, U'é', KeyPresses{deadAcute, {{KEY_LEFTSHIFT}, KEY_E}}},
      // Only one dead key then one key: ấ needs two dead keys or a key
      // with â, which German has not; Ж is on no key at all.
      {"de", 0, false, U'ấ', std::nullopt},
      {"de", 0, false, U'Ж', std::nullopt},
      // A layout without dead keys gains nothing.
      {"us", 0, false, U'é', std::nullopt},
      // The dead keys of the group in use, not of another.
      {"de,us", 1, false, U'é', std::nullopt},
      {"us,de", 1, false, U'é', KeyPresses{deadAcute, {{}, KEY_E}}},
  };
  for (const Case& c : cases) check(c);
}

TEST(KeyLayoutTest, TheLocaleNamesTheComposeTable) {
  // The C locale's table writes its results in Latin-1: the result's key
  // symbol gives the character.
  auto plain = KeyLayout::fromNames("de", "", 0, false, "C");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->presses(U'é'), (KeyPresses{deadAcute, {{}, KEY_E}}));
  // A locale with no compose table: no dead-key characters, the keys stay.
  auto unknown = KeyLayout::fromNames("de", "", 0, false, "xx_NOWHERE.UTF-8");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->presses(U'é'), std::nullopt);
  EXPECT_EQ(unknown->presses(U'ß'), one({}, KEY_MINUS));
}

TEST(KeyLayoutTest, TheComposeLocaleIsTheOneApplicationsRead) {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  struct LocaleCase {
    const char* all;
    const char* ctype;
    const char* lang;
    const char* expected;
  };
  const LocaleCase cases[] = {
      {"de_DE.UTF-8", "fr_FR.UTF-8", "en_GB.UTF-8", "de_DE.UTF-8"},
      {"", "fr_FR.UTF-8", "en_GB.UTF-8", "fr_FR.UTF-8"},
      {nullptr, nullptr, "en_GB.UTF-8", "en_GB.UTF-8"},
      {nullptr, "", "", "C"},
      {nullptr, nullptr, nullptr, "C"},
  };
  for (const LocaleCase& c : cases) {
    const char* values[] = {c.all, c.ctype, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) ::setenv(names[i], values[i], 1);
      else ::unsetenv(names[i]);
    }
    EXPECT_EQ(userComposeLocale(), c.expected) << c.expected;
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) ::setenv(names[i], saved[i]->c_str(), 1);
    else ::unsetenv(names[i]);
  }
}

TEST(KeyLayoutTest, NamedLetterKeysFollowTheLayout) {
  auto german = KeyLayout::fromNames("de", "", 0, false, utf8Locale);
  ASSERT_TRUE(german);
  EXPECT_EQ(german->key(NamedKey::z), std::optional<std::uint32_t>(KEY_Y));
  EXPECT_EQ(german->key(NamedKey::a), std::optional<std::uint32_t>(KEY_A));
  EXPECT_EQ(german->key(NamedKey::enter), std::optional<std::uint32_t>(KEY_ENTER));
  auto french = KeyLayout::fromNames("fr", "", 0, false, utf8Locale);
  ASSERT_TRUE(french);
  EXPECT_EQ(french->key(NamedKey::a), std::optional<std::uint32_t>(KEY_Q));
  EXPECT_EQ(french->key(NamedKey::z), std::optional<std::uint32_t>(KEY_W));
}

TEST(KeyLayoutTest, AMapThatDoesNotCompileGivesNothing) {
  EXPECT_FALSE(KeyLayout::fromKeymap("xkb_keymap { nonsense", 0, false, utf8Locale));
}

}  // namespace
}  // namespace kilvra::windowcontrol
