// Typing into the applications people use on X11, on a display set up like
// a user's (a pc105 keyboard with a "us,ru" layout): Chromium (and so every
// Electron application), a GTK 3 entry (zenity) and a Qt 5 editor. Each text
// needs keycodes bound for characters the map lacks, and the longer ones
// need keycodes bound anew while the application is still reading the
// strokes typed before; every text must arrive exactly and be answered
// "postedToApplication".
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"
#include "tests/window-control/e2e/select_by_title.h"

namespace kilvra::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// `count` CJK ideographs from U+4E00 + `first` on, `step` apart.
std::string ideographs(int count, int first, int step) {
  std::string text;
  for (int i = 0; i < count; ++i) text += utf8(static_cast<char32_t>(0x4E00 + first + step * i));
  return text;
}

// The texts, each typed into an empty field. The first two stop after their
// first chunk of 20 characters when the application is not seen to read;
// the next four fit in one chunk. The last one is many chunks long and binds
// more characters than the spare keycodes hold, so keycodes are bound anew.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> all = {
      "héllo wörld — 日本語 αβγ абв €ß 😀 ok",
      ideographs(40, 0, 7),
      "€ß 😀 ok",
      "абв",
      "😀",
      "héllo wörld — 日本語 αβ",
      "Grüße aus Köln — naïve café, résumé; Привет, как дела? Ελληνικά: αβγδεζ. 東京タワー "
      "and 😀🎉👍🚀 for €5 (½ off) ✓ " + ideographs(60, 3000, 3) + " Ünïcödé ĀĒĪŌŪ ąęłńśźż çãõ end",
  };
  return all;
}

class ToolkitTyping : public ::testing::Test {
 protected:
  ToolkitTyping() {
    char pattern[] = "/tmp/kilvra-toolkit-typing-XXXXXX";
    folder_ = mkdtemp(pattern);
    int status = -1;
    display_.run("setxkbmap -model pc105 -layout us,ru", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(display_.run("xmodmap -pke").find("Cyrillic_ef"), std::string::npos) << "the us,ru map did not load";
    program_ = std::make_unique<ChildProcess>(std::vector<std::string>{programPath("window-control")},
                                              ChildProcess::Options{{display_.environment()}, {}, ""});
  }

  ~ToolkitTyping() override {
    program_.reset();
    fs::remove_all(folder_);
  }

  Json ask(Json request) {
    request["id"] = std::to_string(++requests_);
    EXPECT_TRUE(program_->writeLine(request.dump()));
    auto line = program_->readLine(120s);
    if (!line) return Json{{"error", "(no reply)"}};
    return Json::parse(*line);
  }

  // Selects the window titled `title` and sends it one input; the reply.
  Json input(const std::string& title, Json fields) {
    const std::string generation = selectByTitle([this](Json request) { return ask(std::move(request)); }, title);
    fields["operation"] = "input";
    fields["generation"] = generation;
    return ask(fields);
  }

  // Types `text` into the window titled `title`; the reply's state or error.
  std::string type(const std::string& title, const std::string& text) {
    Json reply = input(title, {{"kind", "text"}, {"text", text}});
    return reply.contains("result") ? reply["result"].value("state", "") : reply.value("error", reply.dump());
  }

  // Empties the focused field of the window titled `title`.
  void clear(const std::string& title) {
    EXPECT_EQ(input(title, {{"kind", "key"}, {"key", "a"}, {"modifiers", {"control"}}}).dump().find("error"),
              std::string::npos);
    EXPECT_EQ(input(title, {{"kind", "key"}, {"key", "Backspace"}}).dump().find("error"), std::string::npos);
  }

  // The title of the only window "list" reports whose title begins with `prefix`.
  std::string titleStartingWith(const std::string& prefix) {
    std::string found;
    const Json listed = ask(Json{{"operation", "list"}});
    for (const auto& window : listed["result"]["windows"]) {
      const std::string title = window.value("title", "");
      if (title.rfind(prefix, 0) == 0) found = title;
    }
    return found;
  }

  fs::path folder_;
  XvfbDisplay display_;
  std::unique_ptr<ChildProcess> program_;
  int requests_ = 0;
};

// A Chromium application window whose page is one autofocused text field,
// which shows its value in the page's title, and so in the window's, when
// Return is pressed (a title that changed while the text is typed would no
// longer prove the selection).
TEST_F(ToolkitTyping, ChromiumGetsEveryTextExactly) {
  const fs::path page = folder_ / "entry.html";
  {
    std::ofstream out(page);
    out << "<!doctype html><html><head><meta charset=\"utf-8\"><title>entry:</title></head><body>"
           "<input id=\"field\" autofocus style=\"width:100%\">"
           "<script>const field = document.getElementById('field');"
           "field.addEventListener('keydown', (event) => {"
           "  if (event.key === 'Enter') document.title = 'entry:' + field.value;"
           "});"
           "field.focus();</script></body></html>";
  }
  display_.start({"chromium", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-dev-shm-usage",
                  "--user-data-dir=" + (folder_ / "profile").string(), "--window-size=900,300",
                  "--app=file://" + page.string()});
  ASSERT_NE(display_.waitForWindow("entry:", 120s), 0u) << "Chromium's window did not appear";
  for (const auto& text : texts()) {
    SCOPED_TRACE(text);
    // The field is empty once the title says so.
    const std::string before = titleStartingWith("entry:");
    if (before != "entry:") {
      clear(before);
      EXPECT_EQ(input(before, {{"kind", "key"}, {"key", "Enter"}}).dump().find("error"), std::string::npos);
      ASSERT_TRUE(waitUntil([&] { return titleStartingWith("entry:") == "entry:"; }, 30s))
          << "the field was not emptied: " << titleStartingWith("entry:");
    }
    EXPECT_EQ(type("entry:", text), "postedToApplication");
    EXPECT_EQ(input("entry:", {{"kind", "key"}, {"key", "Enter"}}).dump().find("error"), std::string::npos);
    std::string arrived;
    waitUntil([&] { return (arrived = titleStartingWith("entry:")) != "entry:"; }, 30s);
    EXPECT_EQ(arrived, "entry:" + text);
  }
}

// zenity's entry dialog (GTK 3) prints its text when Return is pressed.
TEST_F(ToolkitTyping, GtkEntryGetsEveryTextExactly) {
  for (const auto& text : texts()) {
    SCOPED_TRACE(text);
    ChildProcess zenity({"/usr/bin/zenity", "--entry", "--title", "GTK entry", "--text", "Type here"},
                        ChildProcess::Options{{display_.environment(), "GDK_BACKEND=x11", "NO_AT_BRIDGE=1"}, {}, ""});
    ASSERT_NE(display_.waitForWindow("GTK entry", 60s), 0u);
    EXPECT_EQ(type("GTK entry", text), "postedToApplication");
    EXPECT_EQ(input("GTK entry", {{"kind", "key"}, {"key", "Enter"}}).dump().find("error"), std::string::npos);
    EXPECT_EQ(zenity.readLine(30s).value_or("<nothing>"), text);
    zenity.wait(30s);
  }
}

// A Qt 5 editor that writes its text as a JSON line whenever it changes.
TEST_F(ToolkitTyping, QtEditorGetsEveryTextExactly) {
  ChildProcess editor({"/usr/bin/python3", KILVRA_SOURCE_DIR "/tests/window-control/kde/text_window.py", "Qt editor"},
                      ChildProcess::Options{{display_.environment(), "QT_QPA_PLATFORM=xcb"}, {}, ""});
  ASSERT_NE(display_.waitForWindow("Qt editor", 60s), 0u);
  // The editor's last text as it reported it, waiting until it is `wanted`.
  std::string last;
  auto waitForText = [&](const std::string& wanted) {
    while (last != wanted) {
      auto line = editor.readLine(30s);
      if (!line) break;
      Json report = Json::parse(*line, nullptr, false);
      if (report.is_object() && report.contains("text")) last = report["text"].get<std::string>();
    }
    return last;
  };
  for (const auto& text : texts()) {
    SCOPED_TRACE(text);
    if (!last.empty()) {
      clear("Qt editor");
      ASSERT_EQ(waitForText(""), "");
    }
    EXPECT_EQ(type("Qt editor", text), "postedToApplication");
    EXPECT_EQ(waitForText(text), text);
  }
}

}  // namespace
}  // namespace kilvra::testing
