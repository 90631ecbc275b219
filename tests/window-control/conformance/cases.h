#pragma once

// The conformance cases, written once against DesktopHarness. A backend's
// test file defines its harness class with
//   static void startEnvironment();   // its compositor or display, once per test file
//   static void stopEnvironment();
// and a default constructor (one window-control per case), then
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, Conformance, ::testing::Types<ItsHarness>);
// A backend is done when every case passes, those it lists in unmet()
// included (with its declared error).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <turbojpeg.h>
#include <vector>

#include "common/base64.h"
#include "common/utf8.h"
#include "tests/window-control/conformance/harness.h"

namespace kilvra::testing {

inline const char* const windowGone = "The selected window closed or is no longer visible.";
inline const char* const applicationChanged = "The selected application changed. Select its window again.";
inline const char* const selectionChanged = "The selected window changed. Refresh the window list.";
inline const char* const sessionLocked = "Window control is paused while this Mac is locked.";

inline bool posted(const Json& reply) {
  return reply.contains("result") && reply["result"].value("state", "") == "postedToApplication";
}

// A decoded capture: RGB bytes, row by row.
struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;

  std::uint32_t at(int x, int y) const {
    const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
};

inline std::optional<Decoded> decodeCapture(const Json& result) {
  auto bytes = base64Decode(result.value("data", ""));
  if (!bytes || bytes->size() < 4) return std::nullopt;
  tjhandle decoder = tjInitDecompress();
  if (!decoder) return std::nullopt;
  Decoded picture;
  int subsampling = 0;
  int colourspace = 0;
  std::optional<Decoded> out;
  if (tjDecompressHeader3(decoder, bytes->data(), bytes->size(), &picture.width, &picture.height, &subsampling,
                          &colourspace) == 0) {
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    if (tjDecompress2(decoder, bytes->data(), bytes->size(), picture.rgb.data(), picture.width, 0, picture.height,
                      TJPF_RGB, 0) == 0) {
      out = std::move(picture);
    }
  }
  tjDestroy(decoder);
  return out;
}

// Within what JPEG at quality 65 keeps of a flat colour.
inline bool nearColour(std::uint32_t a, std::uint32_t b) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 24) return false;
  }
  return true;
}

// Whether a picture shows `colour`: at four of five points spread over it,
// since the pointer, drawn in where it lies, may cover one.
inline bool shows(const Decoded& picture, std::uint32_t colour) {
  const std::pair<double, double> points[] = {{0.2, 0.3}, {0.8, 0.3}, {0.2, 0.7}, {0.8, 0.7}, {0.5, 0.5}};
  int near = 0;
  for (const auto& [x, y] : points) {
    near += nearColour(picture.at(int(x * picture.width), int(y * picture.height)), colour) ? 1 : 0;
  }
  return near >= 4;
}

template <class Harness>
class Conformance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Harness::startEnvironment(); }
  static void TearDownTestSuite() { Harness::stopEnvironment(); }

  Conformance() : harness_(std::make_unique<Harness>()) {}

  DesktopHarness& desktop() { return *harness_; }

  Json ask(Json request) {
    request["id"] = std::to_string(++requests_);
    Json reply = harness_->ask(request);
    EXPECT_EQ(reply.value("id", ""), request["id"].get<std::string>()) << reply.dump();
    return reply;
  }

  // The listed window titled `title`, or null.
  Json listed(const std::string& title) {
    Json reply = ask({{"operation", "list"}});
    for (const auto& window : reply["result"]["windows"]) {
      if (window.value("title", "") == title) return window;
    }
    ADD_FAILURE() << "no window " << title << " in " << reply.dump();
    return nullptr;
  }

  // Selects the window titled `title`; its generation, "" when it failed.
  std::string select(const std::string& title) {
    Json window = listed(title);
    if (window.is_null()) return "";
    Json reply = ask({{"operation", "select"}, {"windowId", window["windowId"]}, {"pid", window["pid"]},
                      {"launched", window["launched"]}});
    EXPECT_TRUE(reply.contains("result")) << reply.dump();
    return reply["result"].value("generation", "");
  }

  Json input(const std::string& generation, Json fields) {
    fields["operation"] = "input";
    fields["generation"] = generation;
    return ask(std::move(fields));
  }

  // Whether the backend lists `name` as a case it cannot meet; if so the
  // reply must be its declared error, and the case ends.
  bool answeredAsUnmet(const std::string& name, const Json& reply) {
    auto unmet = harness_->unmet();
    auto found = unmet.find(name);
    if (found == unmet.end()) return false;
    EXPECT_EQ(reply.value("error", ""), found->second) << name << ": " << reply.dump();
    return true;
  }

  std::unique_ptr<Harness> harness_;
  int requests_ = 0;
};

TYPED_TEST_SUITE_P(Conformance);

TYPED_TEST_P(Conformance, ListNamesTheWindowAndItsApplication) {
  this->desktop().open("conformance list", TargetKind::text);
  Json window = this->listed("conformance list");
  ASSERT_FALSE(window.is_null());
  EXPECT_TRUE(window["windowId"].is_number_unsigned()) << window.dump();
  EXPECT_GT(window.value("pid", 0), 0) << window.dump();
  EXPECT_TRUE(window["launched"].is_number()) << window.dump();
  EXPECT_FALSE(window.value("application", "").empty()) << window.dump();
  EXPECT_GT(window.value("width", 0.0), 40) << window.dump();
  EXPECT_GT(window.value("height", 0.0), 40) << window.dump();
  // Its application is among the running ones, with the same launch time.
  Json applications = this->ask({{"operation", "applications"}});
  bool found = false;
  for (const auto& application : applications["result"]["applications"]) {
    found |= application["pid"] == window["pid"] && application["launched"] == window["launched"];
  }
  EXPECT_TRUE(found) << applications.dump();
}

TYPED_TEST_P(Conformance, SelectionIsProvedBeforeEveryUseUntilTheWindowCloses) {
  this->desktop().open("conformance proof", TargetKind::text);
  Json window = this->listed("conformance proof");
  ASSERT_FALSE(window.is_null());
  // A launch time that is not exactly the listed one selects nothing.
  Json wrong = this->ask({{"operation", "select"}, {"windowId", window["windowId"]}, {"pid", window["pid"]},
                          {"launched", window["launched"].get<double>() + 1}});
  EXPECT_EQ(wrong.value("error", ""), selectionChanged) << wrong.dump();

  std::string generation = this->select("conformance proof");
  ASSERT_FALSE(generation.empty());
  EXPECT_TRUE(posted(this->input(generation, {{"kind", "text"}, {"text", "ok"}})));
  EXPECT_EQ(this->desktop().received("conformance proof", 2), "ok");

  this->desktop().close("conformance proof");
  // Whether the owner ended with its window or lives on, the proof fails and
  // the selection is gone.
  Json closed = this->input(generation, {{"kind", "text"}, {"text", "lost"}});
  const std::string error = closed.value("error", "");
  EXPECT_TRUE(error == windowGone || error == applicationChanged) << closed.dump();
  Json again = this->input(generation, {{"kind", "text"}, {"text", "lost"}});
  EXPECT_EQ(again.value("error", ""), applicationChanged) << again.dump();
}

TYPED_TEST_P(Conformance, InputBringsTheSelectedWindowForward) {
  this->desktop().open("conformance first", TargetKind::text);
  this->desktop().open("conformance second", TargetKind::text);
  std::string first = this->select("conformance first");
  EXPECT_TRUE(posted(this->input(first, {{"kind", "text"}, {"text", "1a"}})));
  EXPECT_EQ(this->desktop().received("conformance first", 2), "1a");
  std::string second = this->select("conformance second");
  EXPECT_TRUE(posted(this->input(second, {{"kind", "text"}, {"text", "2b"}})));
  EXPECT_EQ(this->desktop().received("conformance second", 2), "2b");
  // The second has the focus now; selecting the first brings it back.
  first = this->select("conformance first");
  EXPECT_TRUE(posted(this->input(first, {{"kind", "text"}, {"text", "1c"}})));
  EXPECT_EQ(this->desktop().received("conformance first", 4), "1a1c");
  EXPECT_EQ(this->desktop().received("conformance second", 2), "2b");
}

TYPED_TEST_P(Conformance, TextArrivesExactlyWithAccentsCjkAndEmoji) {
  this->desktop().open("conformance text", TargetKind::text);
  std::string generation = this->select("conformance text");
  // Longer than one chunk, with characters of every plane and a tab.
  const std::string text = "héllo wörld ñ ç — 日本語のテキスト 한국어 😀👍🏽 Ωμέγα\tend";
  Json reply = this->input(generation, {{"kind", "text"}, {"text", text}});
  if (this->answeredAsUnmet("text outside the keymap", reply)) return;
  EXPECT_TRUE(posted(reply)) << reply.dump();
  EXPECT_EQ(this->desktop().received("conformance text", text.size()), text);
}

// A long text of many distinct characters outside the keymap (combining
// marks, joined emoji, right-to-left scripts), with a line feed about every
// 60 characters, as the host sends a pasted paragraph.
inline std::string longMixedText() {
  const std::string piece = "mix é e\u0301 日本 👩\u200d💻 👍🏽 שלום مرحبا ß\t";
  auto characters = [](const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  };
  std::string text;
  std::size_t line = 0;
  while (characters(text) < 2000) {
    text += piece;
    line += characters(piece);
    if (line >= 60) {
      text += '\n';
      line = 0;
    }
  }
  return text;
}

// More distinct characters than a keyboard map has free keys on its first
// two levels: the Greek and Cyrillic alphabets, small and capital.
inline std::string manyDistinctCharacters() {
  std::u32string characters;
  for (char32_t c = U'α'; c <= U'ω'; ++c) characters += c;
  for (char32_t c = U'Α'; c <= U'Ω'; ++c) {
    if (c != 0x3A2) characters += c;  // no capital final sigma
  }
  for (char32_t c = U'а'; c <= U'я'; ++c) characters += c;
  for (char32_t c = U'А'; c <= U'Я'; ++c) characters += c;
  std::string text;
  for (char32_t c : characters) utf8::append(text, c);
  return text;
}

// A terminal reads Return as a carriage return or a line feed, as it is
// set up; a line feed typed arrives as either.
inline std::string lineFeeds(std::string text) {
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}

TYPED_TEST_P(Conformance, ShiftedAltGrAndLongTextsArriveExactlyInAnX11Window) {
  struct LayoutBack {
    DesktopHarness& desktop;
    ~LayoutBack() { desktop.useLayout("us"); }
  } layoutBack{this->desktop()};
  this->desktop().useLayout("us");
  this->desktop().open("conformance x11 text", TargetKind::x11Text);
  std::string generation = this->select("conformance x11 text");
  ASSERT_FALSE(generation.empty());
  std::string expected;
  // Each text is answered posted and arrives byte for byte after what came
  // before; one with characters outside the user's keyboard map may instead
  // be refused, with nothing typed, where the backend declares that.
  auto typed = [&](const std::string& what, const std::string& text, bool outsideKeymap = false) {
    Json reply = this->input(generation, {{"kind", "text"}, {"text", text}});
    if (outsideKeymap && this->answeredAsUnmet("text outside the keymap", reply)) {
      EXPECT_EQ(lineFeeds(this->desktop().received("conformance x11 text", expected.size())), expected) << what;
      return true;
    }
    EXPECT_TRUE(posted(reply)) << what << ": " << reply.dump();
    expected += text;
    const std::string arrived = lineFeeds(this->desktop().received("conformance x11 text", expected.size()));
    EXPECT_EQ(arrived, expected) << what;
    return arrived == expected;
  };
  const std::string shifted = "~!@#$%^&*()_+{}|:\"<>?";
  ASSERT_TRUE(typed("the long mixed text", longMixedText(), true));
  ASSERT_TRUE(typed("many distinct characters", manyDistinctCharacters(), true));
  ASSERT_TRUE(typed("shifted ASCII", shifted));
  ASSERT_TRUE(typed("a dollar between letters", "a$b"));
  // A layout with AltGr: its third-level characters, and the shifted ASCII
  // again, which it places on other keys and levels (^ on a dead key).
  this->desktop().useLayout("de");
  ASSERT_TRUE(typed("the third level of de", "@€²³{[]}\\~|µ"));
  ASSERT_TRUE(typed("shifted ASCII on de", shifted));
}

TYPED_TEST_P(Conformance, NamedKeysArriveAsTheirOwnBytes) {
  this->desktop().open("conformance keys", TargetKind::text);
  std::string generation = this->select("conformance keys");
  struct Case {
    const char* key;
    std::vector<std::string> modifiers;
    std::string bytes;  // as a terminal in raw mode receives them
  };
  const Case cases[] = {
      {"Enter", {}, "\r"},           {"Tab", {}, "\t"},          {"Escape", {}, "\x1b"},
      {"Backspace", {}, "\x7f"},     {"Delete", {}, "\x1b[3~"},  {"ArrowLeft", {}, "\x1b[D"},
      {"ArrowRight", {}, "\x1b[C"},  {"ArrowDown", {}, "\x1b[B"}, {"ArrowUp", {}, "\x1b[A"},
      {"PageUp", {}, "\x1b[5~"},     {"PageDown", {}, "\x1b[6~"}, {"a", {"shift"}, "A"},
      {"c", {"control"}, "\x03"},    {"z", {}, "z"},
  };
  std::string expected;
  for (const Case& c : cases) {
    Json key = {{"kind", "key"}, {"key", c.key}};
    if (!c.modifiers.empty()) key["modifiers"] = c.modifiers;
    Json reply = this->input(generation, key);
    EXPECT_TRUE(posted(reply)) << c.key << ": " << reply.dump();
    // A bar after each key tells them apart in what arrived.
    Json bar = this->input(generation, {{"kind", "text"}, {"text", "|"}});
    EXPECT_TRUE(posted(bar)) << c.key << ", then a bar: " << bar.dump();
    expected += c.bytes + "|";
  }
  std::string arrived = this->desktop().received("conformance keys", expected.size());
  std::size_t from = 0;
  for (const Case& c : cases) {
    std::size_t bar = arrived.find('|', from);
    ASSERT_NE(bar, std::string::npos) << "nothing more arrived from " << c.key << " on";
    EXPECT_EQ(arrived.substr(from, bar - from), c.bytes) << c.key;
    from = bar + 1;
  }
  EXPECT_EQ(arrived.substr(from), "");
}

TYPED_TEST_P(Conformance, ClickArrivesAtItsPoint) {
  this->desktop().open("conformance click", TargetKind::pointer);
  std::string generation = this->select("conformance click");
  const double tolerance = this->desktop().pointerTolerance();
  const std::pair<double, double> points[] = {{0.5, 0.5}, {0.25, 0.75}};
  std::size_t seen = 0;
  for (const auto& [x, y] : points) {
    Json reply = this->input(generation, {{"kind", "click"}, {"x", x}, {"y", y}});
    EXPECT_TRUE(posted(reply)) << reply.dump();
    auto reports = this->desktop().pointerReports("conformance click", seen + 2);
    ASSERT_EQ(reports.size(), seen + 2) << x << "," << y;
    EXPECT_EQ(reports[seen].kind, PointerReport::Kind::press);
    EXPECT_EQ(reports[seen + 1].kind, PointerReport::Kind::release);
    EXPECT_NEAR(reports[seen].x, x, tolerance);
    EXPECT_NEAR(reports[seen].y, y, tolerance);
    seen += 2;
  }
}

TYPED_TEST_P(Conformance, ScrollArrivesInItsDirection) {
  this->desktop().open("conformance scroll", TargetKind::pointer);
  std::string generation = this->select("conformance scroll");
  Json up = this->input(generation, {{"kind", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"delta", 120}});
  if (this->answeredAsUnmet("scroll", up)) return;
  EXPECT_TRUE(posted(up)) << up.dump();
  auto reports = this->desktop().pointerReports("conformance scroll", 1);
  ASSERT_FALSE(reports.empty());
  const std::size_t ups = reports.size();
  for (const auto& report : reports) EXPECT_EQ(report.kind, PointerReport::Kind::wheelUp);
  EXPECT_NEAR(reports[0].x, 0.5, this->desktop().pointerTolerance());
  // A small amount down still scrolls.
  EXPECT_TRUE(posted(this->input(generation, {{"kind", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"delta", -3}})));
  reports = this->desktop().pointerReports("conformance scroll", ups + 1);
  ASSERT_GT(reports.size(), ups);
  EXPECT_EQ(reports.back().kind, PointerReport::Kind::wheelDown);
}

TYPED_TEST_P(Conformance, CaptureShowsTheWindowsOwnPixelsEvenWhenCovered) {
  const std::uint32_t colour = 0x1060C0;
  this->desktop().open("conformance capture", TargetKind::colour, colour);
  Json window = this->listed("conformance capture");
  ASSERT_FALSE(window.is_null());
  std::string generation = this->select("conformance capture");
  // A desktop that captures no window at all answers its declared error,
  // and listing, selection and input (the other cases) do not wait on it.
  Json first = this->ask({{"operation", "capture"}, {"generation", generation}});
  if (this->answeredAsUnmet("capture of a window", first)) return;
  auto picture = [&](const Json& reply) -> std::optional<Decoded> {
    EXPECT_TRUE(reply.contains("result")) << reply.dump().substr(0, 300);
    if (!reply.contains("result")) return std::nullopt;
    EXPECT_EQ(reply["result"]["mediaType"], "image/jpeg");
    auto decoded = decodeCapture(reply["result"]);
    EXPECT_TRUE(decoded);
    if (decoded) {
      EXPECT_EQ(decoded->width, reply["result"]["width"]);
      EXPECT_EQ(decoded->height, reply["result"]["height"]);
    }
    return decoded;
  };
  // A client draws its first frame a little after it shows: the picture
  // is taken again until it holds the colour, or the time is up.
  auto shown = picture(first);
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       shown && !shows(*shown, colour) && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shown = picture(this->ask({{"operation", "capture"}, {"generation", generation}}));
  }
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->width, static_cast<int>(window["width"].get<double>()));
  EXPECT_EQ(shown->height, static_cast<int>(window["height"].get<double>()));
  EXPECT_TRUE(shows(*shown, colour)) << std::hex << shown->at(shown->width / 5, shown->height / 3);

  this->desktop().cover("conformance capture", 0xC03010);
  Json reply = this->ask({{"operation", "capture"}, {"generation", generation}});
  if (this->answeredAsUnmet("capture of a covered window", reply)) return;
  ASSERT_TRUE(reply.contains("result")) << reply.dump().substr(0, 300);
  auto covered = decodeCapture(reply["result"]);
  ASSERT_TRUE(covered);
  EXPECT_TRUE(shows(*covered, colour)) << std::hex << covered->at(covered->width / 5, covered->height / 3);
}

TYPED_TEST_P(Conformance, ALockedSessionPausesWindowControl) {
  this->desktop().open("conformance lock", TargetKind::text);
  std::string generation = this->select("conformance lock");
  ASSERT_FALSE(generation.empty());
  this->desktop().lock(true);
  Json permissions = this->ask({{"operation", "permissions"}});
  EXPECT_EQ(permissions["result"].value("unlocked", true), false) << permissions.dump();
  Json listed = this->ask({{"operation", "list"}});
  EXPECT_EQ(listed.value("error", ""), sessionLocked) << listed.dump();
  this->desktop().lock(false);
  permissions = this->ask({{"operation", "permissions"}});
  EXPECT_EQ(permissions["result"].value("unlocked", false), true) << permissions.dump();
  // The lock ended the selection.
  Json typed = this->input(generation, {{"kind", "text"}, {"text", "x"}});
  EXPECT_EQ(typed.value("error", ""), applicationChanged) << typed.dump();
  EXPECT_FALSE(this->listed("conformance lock").is_null());
}

REGISTER_TYPED_TEST_SUITE_P(Conformance, ListNamesTheWindowAndItsApplication,
                            SelectionIsProvedBeforeEveryUseUntilTheWindowCloses, InputBringsTheSelectedWindowForward,
                            TextArrivesExactlyWithAccentsCjkAndEmoji,
                            ShiftedAltGrAndLongTextsArriveExactlyInAnX11Window, NamedKeysArriveAsTheirOwnBytes,
                            ClickArrivesAtItsPoint, ScrollArrivesInItsDirection,
                            CaptureShowsTheWindowsOwnPixelsEvenWhenCovered, ALockedSessionPausesWindowControl);

}  // namespace kilvra::testing
