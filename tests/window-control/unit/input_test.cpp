#include <functional>
#include <map>

#include "tests/window-control/unit/selection_fixture.h"
#include "window-control/logic/input.h"

namespace kilvra::windowcontrol {
namespace {

const char* const textRefused = "Window text must contain 1–32768 bytes without NUL.";
const char* const controlRefused = "Messages cannot contain terminal control characters. Use the terminal keys instead.";

class Input : public SelectionFixture {
 protected:
  // The text of each typed chunk, in posting order, in UTF-16 units, the
  // measure of a chunk.
  std::vector<std::u16string> chunks() const {
    std::vector<std::u16string> out;
    for (const auto& key : keys()) {
      if (!key.key) out.push_back(utf16(key.text));
    }
    return out;
  }

  static std::u16string utf16(const std::u32string& text) {
    std::u16string out;
    for (char32_t c : text) {
      if (c >= 0x10000) {
        out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        out.push_back(static_cast<char16_t>(c));
      }
    }
    return out;
  }
};

TEST_F(Input, KeyTableHasTheSeventeenNames) {
  const auto& table = keyTable();
  EXPECT_EQ(table.size(), 17u);
  EXPECT_EQ(table.at("Enter"), NamedKey::enter);
  EXPECT_EQ(table.at("PageDown"), NamedKey::pageDown);
  EXPECT_EQ(table.at("a"), NamedKey::a);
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
      // U+10000, the first character beyond the basic plane, takes two units too.
      {std::string(19, 'a') + "\xF0\x90\x80\x80", {19, 2}},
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
    // One stroke per chunk, carrying text and no modifiers.
    auto events = keys();
    ASSERT_EQ(events.size(), c.sizes.size());
    for (const auto& event : events) {
      EXPECT_FALSE(event.key);
      EXPECT_TRUE(event.modifiers.empty());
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
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].text, U"echo\tone\ntwo");
  EXPECT_EQ(events[1].key, NamedKey::enter);
  EXPECT_TRUE(events[1].text.empty());
  EXPECT_TRUE(events[1].modifiers.empty());
  // verified and the focus confirmed again before the Return key.
  EXPECT_EQ(desktop.count("shareableWindows"), 2);
  EXPECT_EQ(desktop.count("raise"), 1);
  EXPECT_EQ(desktop.count("focusedWindow"), 3);
}

// A desktop that can type only what the user's layout produces refuses a
// text holding anything else before any of it goes out, wherever in the
// text that character stands.
TEST_F(Input, TextTheDesktopCannotTypeIsRefusedBeforeAnyChunkGoesOut) {
  for (const std::string& text : {std::string("\u4E2D"), std::string(45, 'a') + "\u4E2D"}) {
    reset();
    desktop.untypable = U"\u4E2D";
    EXPECT_EQ(messageOf(input({{"kind", "text"}, {"text", text}})), "Could not create a keyboard event.") << text;
    EXPECT_TRUE(desktop.posted.empty()) << text;
    EXPECT_TRUE(state.selected) << text;
  }
  reset();
  desktop.untypable = U"\u4E2D";
  EXPECT_TRUE(input({{"kind", "text"}, {"text", "abc"}}));
  EXPECT_EQ(chunks(), std::vector<std::u16string>{u"abc"});
}

TEST_F(Input, SubmitStopsBeforeReturnWhenTheWindowClosedAfterTyping) {
  desktop.beforeShareableWindows = [this] {
    if (!desktop.posted.empty()) desktop.windows = std::vector<PlatformWindow>{};
  };
  auto outcome = input({{"kind", "submit"}, {"text", "make"}});
  EXPECT_EQ(messageOf(outcome), "The selected window closed or is no longer visible.");
  EXPECT_FALSE(state.selected);
  EXPECT_EQ(chunks(), std::vector<std::u16string>{u"make"});
  EXPECT_EQ(keys().size(), 1u);
}

// The window goes away while its text is typed: the first chunk went out,
// and the next check finds no window to type into. The answer names what
// happened, as the proof of the selection does, and the selection goes.
TEST_F(Input, AWindowThatWentAwayPartWayThroughTypingIsAnsweredAsGone) {
  struct Case {
    const char* name;
    std::function<void(FakeDesktop&)> goAway;
    const char* message;
  };
  const Case cases[] = {
      {"window closed",
       [](FakeDesktop& d) {
         d.windows = std::vector<PlatformWindow>{};
         d.accessible[pid] = std::vector<AccessibleWindow>{};
       },
       "The selected window closed or is no longer visible."},
      {"process ended",
       [](FakeDesktop& d) {
         d.windows = std::vector<PlatformWindow>{};
         d.applications.clear();
         d.accessible.erase(pid);
       },
       "The selected application changed. Select its window again."},
  };
  for (const Case& c : cases) {
    for (const char* kind : {"text", "submit"}) {
      reset();
      // The second focus check is the first chunk's; it goes out, and then
      // the window is gone.
      desktop.beforeFocusedWindow = [&] {
        if (desktop.count("focusedWindow") == 2) c.goAway(desktop);
      };
      auto outcome = input({{"kind", kind}, {"text", std::string(30, 'a')}});
      EXPECT_EQ(messageOf(outcome), c.message) << c.name << ", " << kind;
      EXPECT_EQ(chunks(), std::vector<std::u16string>{std::u16string(20, u'a')}) << c.name << ", " << kind;
      EXPECT_FALSE(state.selected) << c.name << ", " << kind;
    }
  }
  // Gone as a chunk went out, which the desktop could not finish.
  reset();
  desktop.keyboardDelivery = {{2, Delivery::failed}};
  desktop.beforeFocusedWindow = [&] {
    if (desktop.count("focusedWindow") == 3) desktop.windows = std::vector<PlatformWindow>{};
  };
  EXPECT_EQ(messageOf(input({{"kind", "text"}, {"text", std::string(30, 'a')}})),
            "The selected window closed or is no longer visible.");
  EXPECT_FALSE(state.selected);
}

TEST_F(Input, FocusTakenByAnotherWindowStopsTypingAtTheNextChunk) {
  // Another window takes the focus as soon as the first chunk has been posted.
  desktop.beforeFocusedWindow = [this] {
    if (!desktop.posted.empty()) desktop.focused = std::optional<std::uint64_t>(99);
  };
  // Part of the text has been typed: "no input was sent" would be false.
  auto outcome = input({{"kind", "text"}, {"text", std::string(50, 'a')}});
  EXPECT_EQ(messageOf(outcome), "Keyboard delivery outcome is unknown. Inspect the selected window before retrying.");
  EXPECT_EQ(chunks().size(), 1u);
  // The focus is not taken back from the other window.
  EXPECT_EQ(desktop.count("raise"), 1);
  EXPECT_EQ(desktop.count("activate"), 1);
  EXPECT_TRUE(state.selected);

  reset();
  desktop.beforeFocusedWindow = [this] {
    if (!desktop.posted.empty()) desktop.focused = std::optional<std::uint64_t>(99);
  };
  outcome = input({{"kind", "submit"}, {"text", "rm -rf build"}});
  EXPECT_EQ(messageOf(outcome), "Keyboard delivery outcome is unknown. Inspect the selected window before retrying.");
  EXPECT_EQ(keys().size(), 1u);  // no Return
  EXPECT_EQ(desktop.count("raise"), 1);

  // Taken before the first chunk: nothing was sent, and the reply says so.
  reset();
  desktop.beforeFocusedWindow = [this] {
    if (desktop.count("focusedWindow") == 2) desktop.focused = std::optional<std::uint64_t>(99);
  };
  outcome = input({{"kind", "text"}, {"text", std::string(50, 'a')}});
  EXPECT_EQ(messageOf(outcome), "Window focus changed; no input was sent.");
  EXPECT_TRUE(chunks().empty());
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
  const char* const typingUnknown = "Keyboard delivery outcome is unknown. Inspect the selected window before retrying.";
  const char* const focusChanged = "Window focus changed; no input was sent.";
  struct Case {
    const char* name;
    Json request;
    std::map<int, Delivery> deliveries;  // by key stroke number, from 1
    const char* message;
    std::vector<std::u16string> typed;  // chunks that reached the window
    std::size_t keysPosted;             // strokes that reached it
    int strokesAsked;                   // nothing follows a stroke that did not go out
  };
  const std::u16string twenty(20, u'a');
  const char* const submissionUnknown =
      "The message was typed but submission is unknown. Inspect the terminal before retrying.";
  const char* const keyRefused = "Could not create a keyboard event.";
  const Case cases[] = {
      {"first chunk", {{"kind", "text"}, {"text", "abc"}}, {{1, Delivery::heldBack}}, focusChanged, {}, 0, 1},
      // Once some text went out, the outcome is unknown rather than "no input was sent".
      {"last of three chunks", {{"kind", "text"}, {"text", std::string(50, 'a')}}, {{3, Delivery::heldBack}}, typingUnknown,
       {twenty, twenty}, 2, 3},
      {"return of submit", {{"kind", "submit"}, {"text", "ls"}}, {{2, Delivery::heldBack}}, typingUnknown, {u"ls"}, 1, 2},
      {"named key", {{"kind", "key"}, {"key", "Escape"}}, {{1, Delivery::heldBack}}, focusChanged, {}, 0, 1},
      {"last chunk failed", {{"kind", "text"}, {"text", std::string(30, 'a')}}, {{2, Delivery::failed}}, typingUnknown,
       {twenty}, 1, 2},
      {"return failed", {{"kind", "submit"}, {"text", "ls"}}, {{2, Delivery::failed}}, submissionUnknown, {u"ls"}, 1, 2},
      {"named key failed", {{"kind", "key"}, {"key", "c"}, {"modifiers", {"control"}}}, {{1, Delivery::failed}},
       keyRefused, {}, 0, 1},
      // The desktop cannot produce keys at all: what went out before stays.
      {"first chunk unavailable", {{"kind", "text"}, {"text", "abc"}}, {{1, Delivery::unavailable}}, typingUnknown, {},
       0, 1},
      {"second chunk unavailable", {{"kind", "text"}, {"text", std::string(30, 'a')}}, {{2, Delivery::unavailable}},
       typingUnknown, {twenty}, 1, 2},
      {"return unavailable", {{"kind", "submit"}, {"text", "ls"}}, {{2, Delivery::unavailable}}, submissionUnknown,
       {u"ls"}, 1, 2},
      {"named key unavailable", {{"kind", "key"}, {"key", "Escape"}}, {{1, Delivery::unavailable}}, keyRefused, {}, 0, 1},
  };
  for (const auto& c : cases) {
    reset();
    desktop.keyboardDelivery = c.deliveries;
    EXPECT_EQ(messageOf(input(c.request)), c.message) << c.name;
    EXPECT_EQ(chunks(), c.typed) << c.name;
    EXPECT_EQ(keys().size(), c.keysPosted) << c.name;
    EXPECT_EQ(desktop.keyStrokes, c.strokesAsked) << c.name;
    EXPECT_TRUE(state.selected) << c.name;
  }
}

TEST_F(Input, KeyCarriesItsModifiers) {
  struct Case {
    Json request;
    NamedKey code;
    Modifiers flags;
  };
  const Case cases[] = {
      {{{"key", "Enter"}, {"modifiers", {"shift", "shift"}}}, NamedKey::enter, {Modifier::shift}},
      {{{"key", "c"}, {"modifiers", {"command"}}}, NamedKey::c, {Modifier::command}},
      {{{"key", "c"}, {"modifiers", {"control", "option", "shift", "command"}}}, NamedKey::c,
       {Modifier::control, Modifier::option, Modifier::shift, Modifier::command}},
      {{{"key", "Tab"}, {"modifiers", "command"}}, NamedKey::tab, {}},
      {{{"key", "Tab"}, {"modifiers", {"command", 1}}}, NamedKey::tab, {}},
      {{{"key", "PageUp"}}, NamedKey::pageUp, {}},
  };
  for (const auto& c : cases) {
    reset();
    Json request = c.request;
    request["kind"] = "key";
    auto outcome = input(request);
    ASSERT_TRUE(outcome) << messageOf(outcome);
    auto events = keys();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key, c.code) << request.dump();
    EXPECT_TRUE(events[0].modifiers == c.flags) << request.dump();
    EXPECT_TRUE(events[0].text.empty());
    EXPECT_EQ(desktop.count("raise"), 1);
  }
}

TEST_F(Input, PointerPointsAreWholePixelsInsideTheFrame) {
  // The frame is 800 x 600 at (100, 200): a fraction of a side is floor(fraction x size) from the window's
  // corner, and 1 is the last pixel.
  struct Case {
    double x, y;
    double pixelX, pixelY;
  };
  const Case cases[] = {
      {0, 0, 0, 0}, {1, 1, 799, 599}, {0.5, 0.5, 400, 300}, {0.99999, 0.001, 799, 0}, {0.0012, 0.9999, 0, 599},
  };
  for (const auto& c : cases) {
    reset();
    ASSERT_TRUE(input({{"kind", "click"}, {"x", c.x}, {"y", c.y}}));
    ASSERT_EQ(desktop.posted.size(), 1u);
    auto click = std::get<FakeDesktop::Click>(desktop.posted[0].event);
    EXPECT_EQ(click.location.local.x, c.pixelX) << c.x;
    EXPECT_EQ(click.location.local.y, c.pixelY) << c.y;
    EXPECT_EQ(click.location.fraction.x, c.x);
    EXPECT_EQ(click.location.fraction.y, c.y);
  }

  for (std::int32_t delta : {1200, -1200, 0, 7}) {
    reset();
    auto outcome = input({{"kind", "scroll"}, {"x", 0.25}, {"y", 0}, {"delta", delta}});
    ASSERT_TRUE(outcome) << messageOf(outcome);
    ASSERT_EQ(desktop.posted.size(), 1u);
    auto scroll = std::get<FakeDesktop::Scroll>(desktop.posted[0].event);
    EXPECT_EQ(scroll.delta, delta);
    EXPECT_EQ(scroll.location.local.x, 200);
    EXPECT_EQ(scroll.location.local.y, 0);
  }
}

TEST_F(Input, PointerHeldBackByTheDesktopIsNeverReportedAsPosted) {
  // The desktop refuses a point that another window covers, or cannot send at all.
  const Json click{{"kind", "click"}, {"x", 0.5}, {"y", 0.5}};
  const Json scroll{{"kind", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"delta", -40}};
  struct Case {
    Delivery delivery;
    Json request;
    const char* message;
  };
  const Case cases[] = {
      {Delivery::heldBack, click, "Window focus changed; no input was sent."},
      {Delivery::heldBack, scroll, "Window focus changed; no input was sent."},
      {Delivery::failed, click, "Could not create a pointer event."},
      {Delivery::failed, scroll, "Could not create a pointer event."},
      {Delivery::unavailable, click, "Could not create a pointer event."},
      {Delivery::unavailable, scroll, "Invalid scroll amount."},
  };
  for (const auto& c : cases) {
    reset();
    desktop.pointerDelivery = c.delivery;
    EXPECT_EQ(messageOf(input(c.request)), c.message) << c.request.dump();
    EXPECT_TRUE(desktop.posted.empty()) << c.request.dump();
    EXPECT_EQ(desktop.count("deliverClick") + desktop.count("deliverScroll"), 1) << c.request.dump();
    EXPECT_TRUE(state.selected);
  }
}

TEST_F(Input, EveryEventIsAimedAtTheWindowBroughtForward) {
  // The desktop delivers only while the window named in the post keeps the
  // focus (or shows at the point), so every post must name the window the
  // request identified, not whichever has the focus.
  desktop.accessible[pid] = std::vector<AccessibleWindow>{
      accessible(), AccessibleWindow{element + 1, Point{0, 0}, Point{300, 300}, "Other"}};
  for (const Json& request : {Json{{"kind", "submit"}, {"text", std::string(30, 'a')}},
                              Json{{"kind", "key"}, {"key", "Tab"}, {"modifiers", {"shift"}}},
                              Json{{"kind", "click"}, {"x", 0.5}, {"y", 0.5}},
                              Json{{"kind", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"delta", 40}}}) {
    desktop.posted.clear();
    auto outcome = input(request);
    ASSERT_TRUE(outcome) << request.dump() << ": " << messageOf(outcome);
    ASSERT_FALSE(desktop.posted.empty()) << request.dump();
    for (const auto& posted : desktop.posted) EXPECT_EQ(posted.window, element) << request.dump();
  }
}

}  // namespace
}  // namespace kilvra::windowcontrol
