#include <functional>
#include <map>

#include "tests/window-control/unit/selection_fixture.h"
#include "window-control/input.h"

namespace kilvra::wc {
namespace {

const char* const textRefused = "Window text must contain 1–32768 bytes without NUL.";
const char* const controlRefused = "Messages cannot contain terminal control characters. Use the terminal keys instead.";

class Input : public SelectionFixture {
 protected:
  // The text of each typed chunk, in posting order (from the key-down events).
  std::vector<std::u16string> chunks() const {
    std::vector<std::u16string> out;
    for (const auto& key : keys()) {
      if (key.keyDown && key.virtualKey == 0) out.push_back(key.text);
    }
    return out;
  }
};

TEST_F(Input, KeyTableHasTheSeventeenNames) {
  auto table = makeKeyCodes();
  EXPECT_EQ(table.size(), 17u);
  EXPECT_EQ(table.at("Enter"), 36);
  EXPECT_EQ(table.at("PageDown"), 121);
  EXPECT_EQ(table.at("a"), 0);
  EXPECT_EQ(table.count("enter"), 0u);
}

TEST_F(Input, ValidationFailuresPostNothingButTheWindowWasBroughtForward) {
  const std::string over(32769, 'x');
  struct Case {
    Json request;
    const char* message;
  };
  const Case cases[] = {
      {{}, "Unknown window input operation."},
      {{{"kind", "Text"}, {"text", "x"}}, "Unknown window input operation."},
      {{{"kind", 3}}, "Unknown window input operation."},
      {{{"kind", "text"}}, textRefused},
      {{{"kind", "text"}, {"text", 5}}, textRefused},
      {{{"kind", "text"}, {"text", ""}}, textRefused},
      {{{"kind", "submit"}, {"text", over}}, textRefused},
      {{{"kind", "text"}, {"text", std::string("a\0b", 3)}}, textRefused},
      {{{"kind", "submit"}, {"text", "ls\r"}}, controlRefused},
      {{{"kind", "submit"}, {"text", "\x1b[A"}}, controlRefused},
      {{{"kind", "submit"}, {"text", "a\x7f"}}, controlRefused},
      {{{"kind", "key"}}, "Unsupported terminal key."},
      {{{"kind", "key"}, {"key", "enter"}}, "Unsupported terminal key."},
      {{{"kind", "key"}, {"key", 36}}, "Unsupported terminal key."},
      {{{"kind", "key"}, {"key", "c"}, {"modifiers", {"Command"}}}, "Unknown key modifier."},
      {{{"kind", "key"}, {"key", "c"}, {"modifiers", {"shift", "alt"}}}, "Unknown key modifier."},
      {{{"kind", "click"}, {"y", 0.5}}, "Pointer coordinates must be inside the selected window."},
      {{{"kind", "click"}, {"x", 1.0001}, {"y", 0.5}}, "Pointer coordinates must be inside the selected window."},
      {{{"kind", "click"}, {"x", -0.0001}, {"y", 0.5}}, "Pointer coordinates must be inside the selected window."},
      {{{"kind", "scroll"}, {"x", 0.5}, {"y", "0.5"}, {"delta", 3}}, "Pointer coordinates must be inside the selected window."},
      {{{"kind", "scroll"}, {"x", 0.5}, {"y", 0.5}}, "Invalid scroll amount."},
      {{{"kind", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"delta", 1201}}, "Invalid scroll amount."},
      {{{"kind", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"delta", -1201}}, "Invalid scroll amount."},
      {{{"kind", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"delta", 2.5}}, "Invalid scroll amount."},
      {{{"kind", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"delta", "5"}}, "Invalid scroll amount."},
  };
  for (const auto& c : cases) {
    reset();
    auto outcome = input(c.request);
    EXPECT_EQ(messageOf(outcome), c.message) << c.request.dump();
    EXPECT_TRUE(desktop.posted.empty()) << c.request.dump();
    EXPECT_EQ(desktop.count("raise"), 1) << c.request.dump();
    EXPECT_TRUE(state.selected) << c.request.dump();
  }
}

TEST_F(Input, NonFiniteCoordinateIsRefused) {
  Json request{{"kind", "click"}, {"x", 0.5}, {"y", 0.5}};
  request["x"] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(messageOf(input(request)), "Pointer coordinates must be inside the selected window.");
  EXPECT_TRUE(desktop.posted.empty());
}

TEST_F(Input, TextIsTypedInChunksThatNeverSplitASurrogatePair) {
  struct Case {
    std::string text;
    std::vector<std::size_t> sizes;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  const Case cases[] = {
      {std::string(20, 'a'), {20}},
      {std::string(21, 'a'), {20, 1}},
      {std::string(19, 'a') + emoji, {19, 2}},
      {std::string(19, 'a') + emoji + "b", {19, 3}},
      {std::string(18, 'a') + emoji, {20}},
      {emoji + emoji + emoji + emoji + emoji + emoji + emoji + emoji + emoji + emoji + emoji, {20, 2}},
  };
  for (const auto& c : cases) {
    reset();
    auto outcome = input({{"kind", "text"}, {"text", c.text}});
    ASSERT_TRUE(outcome) << messageOf(outcome);
    std::vector<std::size_t> sizes;
    for (const auto& chunk : chunks()) {
      sizes.push_back(chunk.size());
    }
    EXPECT_EQ(sizes, c.sizes) << c.text;
    // Brought forward once, by the prologue; its focus confirmed again before every chunk.
    EXPECT_EQ(desktop.count("raise"), 1) << c.text;
    EXPECT_EQ(desktop.count("focusedWindow"), static_cast<int>(c.sizes.size()) + 1) << c.text;
    // Every key-down is followed by its key-up with the same characters, no flags.
    auto events = keys();
    ASSERT_EQ(events.size(), 2 * c.sizes.size());
    for (std::size_t i = 0; i < events.size(); i += 2) {
      EXPECT_TRUE(events[i].keyDown);
      EXPECT_FALSE(events[i + 1].keyDown);
      EXPECT_EQ(events[i].text, events[i + 1].text);
      EXPECT_EQ(events[i].flags, 0u);
    }
    EXPECT_EQ(desktop.posted.front().pid, pid);
  }
}

TEST_F(Input, TextIsConvertedToUtf16Units) {
  ASSERT_TRUE(input({{"kind", "text"}, {"text", "é中\xF0\x9F\x98\x80\t\n"}}));
  ASSERT_EQ(chunks().size(), 1u);
  EXPECT_EQ(chunks()[0], std::u16string(u"é中\U0001F600\t\n"));
  auto outcome = input({{"kind", "text"}, {"text", "é"}});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome.value(), (Json{{"state", "postedToApplication"}, {"generation", "generation-1"}}));
}

TEST_F(Input, TextSizeLimitCountsUtf8Bytes) {
  std::string threeBytes;
  for (int i = 0; i < 10923; ++i) threeBytes += "€";  // 32769 bytes
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {std::string(32768, 'a'), true},
      {std::string(32769, 'a'), false},
      {threeBytes, false},
      {threeBytes.substr(3), true},
  };
  for (const auto& c : cases) {
    reset();
    auto outcome = input({{"kind", "text"}, {"text", c.text}});
    EXPECT_EQ(outcome.ok(), c.accepted) << c.text.size();
    if (!c.accepted) {
      EXPECT_EQ(outcome.failure().message, textRefused);
      EXPECT_TRUE(desktop.posted.empty());
    } else {
      std::size_t units = 0;
      for (const auto& chunk : chunks()) units += chunk.size();
      EXPECT_EQ(units, c.text.size() == 32768 ? 32768u : 10922u);
    }
  }
}

TEST_F(Input, ControlCharactersAreTypedAsTextButOnlyTabAndLineFeedPassSubmit) {
  ASSERT_TRUE(input({{"kind", "text"}, {"text", "a\rb\x01"}}));
  EXPECT_EQ(chunks(), std::vector<std::u16string>{u"a\rb\x01"});

  reset();
  auto outcome = input({{"kind", "submit"}, {"text", "echo\tone\ntwo"}});
  ASSERT_TRUE(outcome) << messageOf(outcome);
  auto events = keys();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].text, u"echo\tone\ntwo");
  EXPECT_EQ(events[2].virtualKey, 36);
  EXPECT_TRUE(events[2].keyDown);
  EXPECT_FALSE(events[3].keyDown);
  EXPECT_TRUE(events[2].text.empty());
  EXPECT_EQ(events[2].flags, 0u);
  // verified and the focus confirmed again before the Return key.
  EXPECT_EQ(desktop.count("shareableWindows"), 2);
  EXPECT_EQ(desktop.count("raise"), 1);
  EXPECT_EQ(desktop.count("focusedWindow"), 3);
}

TEST_F(Input, SubmitStopsBeforeReturnWhenTheWindowClosedAfterTyping) {
  desktop.beforeShareableWindows = [this] {
    if (!desktop.posted.empty()) desktop.windows = std::vector<PlatformWindow>{};
  };
  auto outcome = input({{"kind", "submit"}, {"text", "make"}});
  EXPECT_EQ(messageOf(outcome), "The selected window closed or is no longer visible.");
  EXPECT_FALSE(state.selected);
  EXPECT_EQ(chunks(), std::vector<std::u16string>{u"make"});
  EXPECT_EQ(keys().size(), 2u);
}

TEST_F(Input, FocusTakenByAnotherWindowStopsTypingAtTheNextChunk) {
  // Another window takes the focus as soon as the first chunk has been posted.
  desktop.beforeFocusedWindow = [this] {
    if (desktop.posted.size() >= 2) desktop.focused = std::optional<std::uint64_t>(99);
  };
  auto outcome = input({{"kind", "text"}, {"text", std::string(50, 'a')}});
  EXPECT_EQ(messageOf(outcome), "Window focus changed; no input was sent.");
  EXPECT_EQ(chunks().size(), 1u);
  // The focus is not taken back from the other window.
  EXPECT_EQ(desktop.count("raise"), 1);
  EXPECT_EQ(desktop.count("activate"), 1);
  EXPECT_TRUE(state.selected);

  reset();
  desktop.beforeFocusedWindow = [this] {
    if (desktop.posted.size() >= 2) desktop.focused = std::optional<std::uint64_t>(99);
  };
  outcome = input({{"kind", "submit"}, {"text", "rm -rf build"}});
  EXPECT_EQ(messageOf(outcome), "Window focus changed; no input was sent.");
  EXPECT_EQ(keys().size(), 2u);  // no Return
  EXPECT_EQ(desktop.count("raise"), 1);
}

TEST_F(Input, EveryRequestBringsTheWindowForwardAgain) {
  // The first request goes through; then another window takes the focus.
  ASSERT_TRUE(input({{"kind", "text"}, {"text", "first"}}));
  desktop.focused = std::optional<std::uint64_t>(99);
  // Raising the window gives it the focus again.
  desktop.beforeFocusedWindow = [this] {
    if (desktop.count("raise") >= 2) desktop.focused.reset();
  };
  for (const Json& request : {Json{{"kind", "text"}, {"text", std::string(30, 'b')}}, Json{{"kind", "key"}, {"key", "Tab"}},
                              Json{{"kind", "click"}, {"x", 0.5}, {"y", 0.5}}}) {
    const int raised = desktop.count("raise");
    auto outcome = input(request);
    EXPECT_TRUE(outcome) << request.dump() << ": " << messageOf(outcome);
    EXPECT_EQ(desktop.count("raise"), raised + 1) << request.dump();
  }
  EXPECT_EQ(chunks(), (std::vector<std::u16string>{u"first", std::u16string(20, u'b'), std::u16string(10, u'b')}));
}

TEST_F(Input, StrokeHeldBackOrFailedByTheDesktopIsNeverReportedAsPosted) {
  // The desktop checks the focus once more right at the stroke and may hold
  // it back; the request then fails like a focus change found before a chunk.
  const char* const focusChanged = "Window focus changed; no input was sent.";
  struct Case {
    const char* name;
    Json request;
    std::map<int, Delivery> deliveries;  // by keyboard post number, from 1
    const char* message;
    std::vector<std::u16string> typed;  // chunks that reached the window
    std::size_t keysPosted;             // keyboard events that reached it
    int postsAsked;                     // no key-up follows a key-down that did not go out
  };
  const std::u16string twenty(20, u'a');
  const Case cases[] = {
      {"first chunk", {{"kind", "text"}, {"text", "abc"}}, {{1, Delivery::heldBack}}, focusChanged, {}, 0, 1},
      {"last of three chunks", {{"kind", "text"}, {"text", std::string(50, 'a')}}, {{5, Delivery::heldBack}}, focusChanged,
       {twenty, twenty}, 4, 5},
      {"return of submit", {{"kind", "submit"}, {"text", "ls"}}, {{3, Delivery::heldBack}}, focusChanged, {u"ls"}, 2, 3},
      {"named key", {{"kind", "key"}, {"key", "Escape"}}, {{1, Delivery::heldBack}}, focusChanged, {}, 0, 1},
      {"last chunk failed", {{"kind", "text"}, {"text", std::string(30, 'a')}}, {{3, Delivery::failed}},
       "Keyboard delivery outcome is unknown. Inspect the selected window before retrying.", {twenty}, 2, 3},
      {"return failed", {{"kind", "submit"}, {"text", "ls"}}, {{3, Delivery::failed}},
       "The message was typed but submission is unknown. Inspect the terminal before retrying.", {u"ls"}, 2, 3},
      {"named key failed", {{"kind", "key"}, {"key", "c"}, {"modifiers", {"control"}}}, {{1, Delivery::failed}},
       "Could not create a keyboard event.", {}, 0, 1},
  };
  for (const auto& c : cases) {
    reset();
    desktop.keyboardDelivery = c.deliveries;
    EXPECT_EQ(messageOf(input(c.request)), c.message) << c.name;
    EXPECT_EQ(chunks(), c.typed) << c.name;
    EXPECT_EQ(keys().size(), c.keysPosted) << c.name;
    EXPECT_EQ(desktop.keyboardPosts, c.postsAsked) << c.name;
    EXPECT_TRUE(state.selected) << c.name;
  }
}

TEST_F(Input, KeyCarriesModifierFlagsOnBothEvents) {
  struct Case {
    Json request;
    std::uint16_t code;
    std::uint64_t flags;
  };
  const Case cases[] = {
      {{{"key", "Enter"}, {"modifiers", {"shift", "shift"}}}, 36, 0x20000},
      {{{"key", "c"}, {"modifiers", {"command"}}}, 8, 0x100000},
      {{{"key", "c"}, {"modifiers", {"control", "option", "shift", "command"}}}, 8, 0x1E0000},
      {{{"key", "Tab"}, {"modifiers", "command"}}, 48, 0},
      {{{"key", "Tab"}, {"modifiers", {"command", 1}}}, 48, 0},
      {{{"key", "PageUp"}}, 116, 0},
  };
  for (const auto& c : cases) {
    reset();
    Json request = c.request;
    request["kind"] = "key";
    auto outcome = input(request);
    ASSERT_TRUE(outcome) << messageOf(outcome);
    auto events = keys();
    ASSERT_EQ(events.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(events[i].keyDown, i == 0);
      EXPECT_EQ(events[i].virtualKey, c.code) << request.dump();
      EXPECT_EQ(events[i].flags, c.flags) << request.dump();
    }
    EXPECT_EQ(desktop.count("raise"), 1);
  }
}

TEST_F(Input, PointerPointsAreWholePixelsInsideTheFrame) {
  // The frame is 800 x 600 at (100, 200): a fraction of a side is floor(fraction x size), and 1 is the last pixel.
  struct Case {
    double x, y;
    double pixelX, pixelY;
  };
  const Case cases[] = {
      {0, 0, 100, 200}, {1, 1, 899, 799}, {0.5, 0.5, 500, 500}, {0.99999, 0.001, 899, 200}, {0.0012, 0.9999, 100, 799},
  };
  for (const auto& c : cases) {
    reset();
    ASSERT_TRUE(input({{"kind", "click"}, {"x", c.x}, {"y", c.y}}));
    ASSERT_EQ(desktop.posted.size(), 2u);
    auto down = std::get<PointerEvent>(desktop.posted[0].event);
    auto up = std::get<PointerEvent>(desktop.posted[1].event);
    EXPECT_TRUE(down.buttonDown);
    EXPECT_FALSE(up.buttonDown);
    EXPECT_EQ(down.location.x, c.pixelX) << c.x;
    EXPECT_EQ(down.location.y, c.pixelY) << c.y;
    EXPECT_EQ(up.location.x, c.pixelX);
    EXPECT_EQ(up.location.y, c.pixelY);
  }

  for (std::int32_t delta : {1200, -1200, 0, 7}) {
    reset();
    auto outcome = input({{"kind", "scroll"}, {"x", 0.25}, {"y", 0}, {"delta", delta}});
    ASSERT_TRUE(outcome) << messageOf(outcome);
    ASSERT_EQ(desktop.posted.size(), 1u);
    auto scroll = std::get<ScrollEvent>(desktop.posted[0].event);
    EXPECT_EQ(scroll.delta, delta);
    EXPECT_EQ(scroll.location.x, 300);
    EXPECT_EQ(scroll.location.y, 200);
  }
}

TEST_F(Input, EventCreationFailuresKeepWhatWasAlreadyPosted) {
  struct Case {
    const char* name;
    std::function<void(FakeDesktop&)> script;
    Json request;
    const char* message;
    std::size_t posted;
  };
  const Case cases[] = {
      {"first chunk", [](FakeDesktop& d) { d.keyboardEventsLeft = 1; }, {{"kind", "text"}, {"text", "abc"}},
       "Keyboard delivery outcome is unknown. Inspect the selected window before retrying.", 0},
      {"second chunk", [](FakeDesktop& d) { d.keyboardEventsLeft = 3; }, {{"kind", "text"}, {"text", std::string(30, 'a')}},
       "Keyboard delivery outcome is unknown. Inspect the selected window before retrying.", 2},
      {"return key", [](FakeDesktop& d) { d.keyboardEventsLeft = 3; }, {{"kind", "submit"}, {"text", "ls"}},
       "The message was typed but submission is unknown. Inspect the terminal before retrying.", 2},
      {"key down", [](FakeDesktop& d) { d.keyboardEvents = false; }, {{"kind", "key"}, {"key", "Escape"}},
       "Could not create a keyboard event.", 0},
      {"key up", [](FakeDesktop& d) { d.keyboardEventsLeft = 1; }, {{"kind", "key"}, {"key", "Escape"}},
       "Could not create a keyboard event.", 1},
      {"button down", [](FakeDesktop& d) { d.pointerEvents = false; }, {{"kind", "click"}, {"x", 0}, {"y", 0}},
       "Could not create a pointer event.", 0},
      // Both halves of a click exist before either is posted: the button is never left held.
      {"button up", [](FakeDesktop& d) { d.pointerEventsLeft = 1; }, {{"kind", "click"}, {"x", 0}, {"y", 0}},
       "Could not create a pointer event.", 0},
      {"scroll", [](FakeDesktop& d) { d.scrollEvents = false; }, {{"kind", "scroll"}, {"x", 0}, {"y", 0}, {"delta", 3}},
       "Invalid scroll amount.", 0},
  };
  for (const auto& c : cases) {
    reset();
    c.script(desktop);
    EXPECT_EQ(messageOf(input(c.request)), c.message) << c.name;
    EXPECT_EQ(desktop.posted.size(), c.posted) << c.name;
    EXPECT_TRUE(state.selected) << c.name;
  }
}

TEST_F(Input, PointerHeldBackByTheDesktopIsNeverReportedAsPosted) {
  // The desktop refuses a point that another window covers, or cannot send at all.
  struct Case {
    Delivery delivery;
    const char* message;
  };
  const Case cases[] = {{Delivery::heldBack, "Window focus changed; no input was sent."},
                        {Delivery::failed, "Could not create a pointer event."}};
  for (const auto& c : cases) {
    for (const Json& request : {Json{{"kind", "click"}, {"x", 0.5}, {"y", 0.5}},
                                Json{{"kind", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"delta", -40}}}) {
      reset();
      desktop.pointerDelivery = c.delivery;
      EXPECT_EQ(messageOf(input(request)), c.message) << request.dump();
      EXPECT_TRUE(desktop.posted.empty()) << request.dump();
      // Nothing follows a press that did not go out.
      EXPECT_EQ(desktop.count("post"), 1) << request.dump();
      EXPECT_TRUE(state.selected);
    }
  }
}

}  // namespace
}  // namespace kilvra::wc
