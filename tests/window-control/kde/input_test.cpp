// Focus and input on KDE against a scripted KWin, with a real keyboard map
// (xkb-data's US layout): what text answers when the input method that
// made it acceptable turns off before its commit.
#include "window-control/kde/input.h"

#include <gtest/gtest.h>

#include <ostream>
#include <xkbcommon/xkbcommon.h>

#include "window-control/kde/fake_input_port.h"

namespace kilvra::windowcontrol {

void PrintTo(Delivery delivery, std::ostream* out) {
  static const char* const names[] = {"delivered", "heldBack", "failed", "unavailable"};
  *out << names[static_cast<int>(delivery)];
}

namespace {

constexpr std::int32_t editorPid = 100;
constexpr std::uint64_t editor = 1;

// The keyboard map KWin would give its clients for the US layout.
std::string usKeymap() {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  std::string text;
  if (keymap) {
    char* made = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    text = made;
    free(made);
    xkb_keymap_unref(keymap);
  }
  xkb_context_unref(context);
  return text;
}

KWinWindow window(std::uint32_t number, std::int32_t pid, Rect frame) {
  KWinWindow made;
  made.id = "{" + std::to_string(number) + "}";
  made.number = number;
  made.pid = pid;
  made.frame = frame;
  made.normal = true;
  return made;
}

// The editor's window has the focus; its text field takes the input method's text.
class KdeInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kwin = FakeKdeInputPort{};
    kwin.keymapText = usKeymap();
    ASSERT_FALSE(kwin.keymapText->empty());
    kwin.list.windows = {window(editor, editorPid, {0, 0, 800, 600}), window(2, 200, {800, 0, 800, 600})};
    kwin.list.active = "{1}";
    kwin.inputMethodTakesText = true;
  }

  static KeyStroke text(std::u32string characters) { return KeyStroke{std::nullopt, {}, std::move(characters)}; }

  FakeKdeInputPort kwin;
  KdeInput input{kwin};
};

TEST_F(KdeInputTest, TheInputMethodTypesWhatTheLayoutCannotMake) {
  EXPECT_TRUE(input.canType(editorPid, U"a你b"));
  EXPECT_EQ(input.deliverKeys(editorPid, editor, text(U"a你b")), Delivery::delivered);
  EXPECT_EQ(kwin.sent, std::vector<std::string>{"commit a你b"});
}

TEST_F(KdeInputTest, TextTheLayoutCannotMakeIsRefusedWhenTheInputMethodTurnsOffBeforeItsCommit) {
  // The field goes away as the commit arrives, or before deliverKeys asks.
  struct Case {
    const char* what;
    std::function<void(FakeKdeInputPort&)> commitHook;
    std::function<void(FakeKdeInputPort&)> askHook;
  } cases[] = {
      {"at the commit", [](FakeKdeInputPort& k) { k.commitOutcome = inputmethod::Outcome::inactive; }, nullptr},
      {"between the check and the delivery", nullptr,
       [asked = 0](FakeKdeInputPort& k) mutable {
         if (++asked > 1) k.inputMethodTakesText = false;
       }},
  };
  for (const Case& c : cases) {
    SetUp();
    kwin.sent.clear();
    kwin.beforeCommit = c.commitHook;
    kwin.onInputMethodAsked = c.askHook;
    ASSERT_TRUE(input.canType(editorPid, U"a你b")) << c.what;
    // Neither the characters the layout makes nor any other key goes out.
    EXPECT_EQ(input.deliverKeys(editorPid, editor, text(U"a你b")), Delivery::unavailable) << c.what;
    EXPECT_EQ(kwin.sent, std::vector<std::string>{}) << c.what;
  }
}

TEST_F(KdeInputTest, TextTheLayoutMakesIsTypedAsKeysWhenTheInputMethodTurnsOff) {
  kwin.commitOutcome = inputmethod::Outcome::inactive;
  EXPECT_EQ(input.deliverKeys(editorPid, editor, text(U"ab")), Delivery::delivered);
  // KEY_A is 30, KEY_B 48.
  EXPECT_EQ(kwin.sent, (std::vector<std::string>{"key 30 down", "key 30 up", "key 48 down", "key 48 up"}));
}

TEST_F(KdeInputTest, TextIsNotCommittedWhenAnotherWindowHasTheFocus) {
  kwin.list.active = "{2}";
  EXPECT_EQ(input.deliverKeys(editorPid, editor, text(U"a你b")), Delivery::heldBack);
  EXPECT_TRUE(kwin.sent.empty());
  // An answer the input method could not give is no delivery.
  kwin.list.active = "{1}";
  kwin.commitOutcome = inputmethod::Outcome::unknown;
  EXPECT_EQ(input.deliverKeys(editorPid, editor, text(U"a你b")), Delivery::failed);
}

}  // namespace
}  // namespace kilvra::windowcontrol
