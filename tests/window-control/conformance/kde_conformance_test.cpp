// The conformance cases against the KDE backend: the built window-control
// on a headless KWin (Wayland, with XWayland), driving xterms through
// KWin's fake input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"
#include "tests/window-control/conformance/cases.h"
#include "tests/window-control/conformance/terminal_target.h"
#include "tests/window-control/kde/kwin_session.h"

namespace kilvra::testing {
namespace {

namespace fs = std::filesystem;

class KdeHarness final : public DesktopHarness {
 public:
  // One KWin for the whole file.
  static void startEnvironment() { session_ = new KWinSession(); }
  static void stopEnvironment() {
    delete session_;
    session_ = nullptr;
  }

  KdeHarness() {
    EXPECT_TRUE(session_->ok()) << session_->problem();
    char pattern[] = "/tmp/kilvra-conformance-XXXXXX";
    folder_ = mkdtemp(pattern);
    program_ = std::make_unique<ChildProcess>(std::vector<std::string>{programPath("window-control")},
                                              ChildProcess::Options{session_->environment(), {}, ""});
  }

  ~KdeHarness() override {
    program_->closeInput();
    EXPECT_EQ(program_->wait(), 0);
    EXPECT_EQ(program_->errorOutput(), "");
    terminals_.clear();
    fs::remove_all(folder_);
  }

  Json ask(Json request) override {
    EXPECT_TRUE(program_->writeLine(request.dump()));
    auto line = program_->readLine(60s);
    if (!line) return Json{{"error", "(no reply)"}};
    return Json::parse(*line);
  }

  void open(const std::string& title, TargetKind kind, std::uint32_t colour) override {
    const fs::path ready = folder_ / (std::to_string(opened_) + ".ready");
    const fs::path record = file(title);
    const std::vector<std::string> argv = xtermTarget("/usr/bin/env", title, kind, colour, opened_++, 20, ready, record);
    terminals_[title] = std::make_unique<ChildProcess>(argv, ChildProcess::Options{session_->environment(), {}, ""});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(ready); }, 30s)) << title;
    ASSERT_TRUE(waitUntil([&] { return listedNow(title); }, 30s)) << title;
  }

  void close(const std::string& title) override {
    auto terminal = terminals_.find(title);
    ASSERT_NE(terminal, terminals_.end());
    terminal->second.reset();
    ASSERT_TRUE(waitUntil([&] { return !listedNow(title); }, 30s)) << title;
  }

  void cover(const std::string& title, std::uint32_t colour) override {
    // A larger terminal over the same corner, which KWin opens on top.
    const std::string cover = title + " cover";
    const int at = opened_ - 1;
    terminals_[cover] = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/xterm", "-geometry",
                                 "100x34+" + std::to_string(20 + 40 * at) + "+" + std::to_string(20 + 30 * at), "-T",
                                 cover, "-bg", hexColour(colour), "+sb", "-e", "sleep", "600"},
        ChildProcess::Options{session_->environment(), {}, ""});
    ASSERT_TRUE(waitUntil([&] { return listedNow(cover); }, 30s));
  }

  std::string received(const std::string& title, std::size_t length) override {
    waitUntil([&] { return readFile(file(title)).size() >= length; }, 30s);
    return readFile(file(title));
  }

  std::vector<PointerReport> pointerReports(const std::string& title, std::size_t count) override {
    std::vector<PointerReport> reports;
    waitUntil([&] { return readFile(file(title)).size() >= count * 6; }, 20s);
    const std::string bytes = readFile(file(title));
    for (std::size_t at = 0; at + 6 <= bytes.size(); at += 6) {
      if (bytes.compare(at, 3, "\x1b[M") != 0) break;
      PointerReport report;
      switch (bytes[at + 3] - 32) {
        case 0: report.kind = PointerReport::Kind::press; break;
        case 3: report.kind = PointerReport::Kind::release; break;
        case 64: report.kind = PointerReport::Kind::wheelUp; break;
        case 65: report.kind = PointerReport::Kind::wheelDown; break;
        default: continue;
      }
      report.x = (bytes[at + 4] - 32 - 0.5) / columns;
      report.y = (bytes[at + 5] - 32 - 0.5) / rows;
      reports.push_back(report);
    }
    return reports;
  }

  // KWin's lock screen ends only with the user's password (its greeter), so
  // a headless session cannot be unlocked again; the lock case is not run
  // here (see the test's command) and this is never called.
  void lock(bool) override { ADD_FAILURE() << "KWin's lock screen cannot be ended in a headless test"; }

  double pointerTolerance() const override { return 2.0 / rows; }

  // The session's layouts are kilvra (US with a few extras) and de; the
  // keyboard service switches between them and answers once KWin has.
  void useLayout(const std::string& layout) override {
    int status = -1;
    session_->dbusSend(std::string("--dest=org.kde.keyboard /Layouts org.kde.KeyboardLayouts.setLayout uint32:") +
                           (layout == "de" ? "1" : "0"),
                       &status);
    EXPECT_EQ(status, 0) << layout;
  }

  // Fake input types through the user's layout; the test layout has no
  // CJK, Hangul, Greek or skin-tone modifier.
  // A KWin 6 without a render node (as here: no /dev/dri) composites with
  // QPainter and has no ScreenShot2, so it captures no window for anybody;
  // KWin 5.27 and a KWin 6 compositing with OpenGL capture covered windows.
  std::map<std::string, std::string> unmet() const override {
    std::map<std::string, std::string> cases{{"text outside the keymap", "Could not create a keyboard event."}};
    if (session_->kwinMajorVersion() >= 6 && !session_->offersScreenshot()) {
      cases.emplace("capture of a window",
                    "KWin offers no window capture in this session: its screenshot effect needs OpenGL compositing.");
    }
    return cases;
  }

 private:
  fs::path file(const std::string& title) const { return folder_ / (title + ".bytes"); }

  // Whether a window titled `title` is listed now, asked of a run of its own.
  bool listedNow(const std::string& title) {
    ChildProcess probe({programPath("window-control")}, ChildProcess::Options{session_->environment(), {}, ""});
    probe.writeLine(R"({"id":"1","operation":"list"})");
    auto line = probe.readLine(10s);
    probe.closeInput();
    probe.wait();
    if (!line) return false;
    Json reply = Json::parse(*line, nullptr, false);
    if (reply.is_discarded()) return false;
    for (const auto& window : reply["result"]["windows"]) {
      if (window.value("title", "") == title) return true;
    }
    return false;
  }

  static KWinSession* session_;
  fs::path folder_;
  std::unique_ptr<ChildProcess> program_;
  std::map<std::string, std::unique_ptr<ChildProcess>> terminals_;
  int opened_ = 0;
};

KWinSession* KdeHarness::session_ = nullptr;

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Kde, Conformance, ::testing::Types<KdeHarness>);

}  // namespace kilvra::testing
