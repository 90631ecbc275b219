// The conformance cases against the X11 backend: the built window-control
// on a private Xvfb with openbox, driving xterms.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"
#include "tests/window-control/conformance/cases.h"
#include "tests/window-control/conformance/terminal_target.h"
// After GoogleTest: Xlib's macros (None, Status) clash with its names.
#include "tests/window-control/e2e/capture_support.h"
#include "tests/window-control/e2e/window_control_run.h"

namespace kilvra::testing {
namespace {

namespace fs = std::filesystem;

class X11Harness final : public DesktopHarness {
 public:
  // One display and window manager for the whole file.
  static void startEnvironment() { display_ = new XvfbDisplay(); }
  static void stopEnvironment() {
    delete display_;
    display_ = nullptr;
  }

  X11Harness() {
    char pattern[] = "/tmp/kilvra-conformance-XXXXXX";
    folder_ = mkdtemp(pattern);
    program_ = std::make_unique<ChildProcess>(std::vector<std::string>{programPath("window-control")},
                                              ChildProcess::Options{{display_->environment()}, waylandDesktop, ""});
  }

  ~X11Harness() override {
    program_->closeInput();
    EXPECT_EQ(program_->wait(), 0);
    EXPECT_EQ(program_->errorOutput(), "");
    // The next case's windows open once the window manager is done with these.
    for (auto& [title, terminal] : terminals_) {
      const unsigned long window = display_->waitForWindow(title, 0ms);
      terminal->stop();
      if (window) {
        EXPECT_TRUE(display_->waitUntilUnlisted(window)) << title;
      }
    }
    display_->run("xset s reset");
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
    const std::vector<std::string> argv = xtermTarget("env", title, kind, colour, opened_++, 20, ready, record);
    terminals_[title] = &display_->start(argv);
    ASSERT_NE(display_->waitForWindow(title, 30s), 0u) << title;
    ASSERT_TRUE(waitUntil([&] { return fs::exists(ready); }, 30s)) << title;
  }

  void close(const std::string& title) override {
    auto terminal = terminals_.find(title);
    ASSERT_NE(terminal, terminals_.end());
    const unsigned long window = display_->waitForWindow(title, 0ms);
    terminal->second->stop();
    ASSERT_TRUE(waitUntil([&] { return display_->waitForWindow(title, 0ms) == 0; })) << title;
    if (window) {
      EXPECT_TRUE(display_->waitUntilUnlisted(window)) << title;
    }
  }

  void cover(const std::string& title, std::uint32_t colour) override {
    // A larger terminal over the same corner: openbox keeps the position the
    // client asks for, and a new window opens on top.
    const std::string cover = title + " cover";
    unsigned long target = display_->waitForWindow(title, 0ms);
    ASSERT_NE(target, 0u);
    std::string geometry = display_->run("xwininfo -id " + std::to_string(target) + " | sed -n 's/.*-geometry //p'");
    std::string corner = geometry.substr(geometry.find_first_of("+-"));
    while (!corner.empty() && (corner.back() == '\n' || corner.back() == ' ')) corner.pop_back();
    terminals_[cover] = &display_->start({"xterm", "-geometry", "100x34" + corner, "-T", cover, "-bg",
                                          hexColour(colour), "+sb", "-e", "sleep", "600"});
    ASSERT_NE(display_->waitForWindow(cover, 30s), 0u);
    // The target's middle shows the cover on the screen now.
    const Geometry area = windowGeometry(*display_, target);
    const Rgb covering{int((colour >> 16) & 0xFF), int((colour >> 8) & 0xFF), int(colour & 0xFF)};
    ASSERT_TRUE(waitUntil([&] {
      auto pixel = screenPixel(*display_, area.x + area.width / 2, area.y + area.height / 2);
      return pixel && near(*pixel, covering);
    }));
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
      // Cells count from 1; the middle of the cell stands for the point.
      report.x = (bytes[at + 4] - 32 - 0.5) / columns;
      report.y = (bytes[at + 5] - 32 - 0.5) / rows;
      reports.push_back(report);
    }
    return reports;
  }

  // The screen saver stands for the lock screen on X11.
  void lock(bool locked) override {
    int status = -1;
    display_->run(locked ? "xset s activate" : "xset s reset", &status);
    EXPECT_EQ(status, 0);
  }

  // setxkbmap has the server load the layout before it returns.
  void useLayout(const std::string& layout) override {
    int status = -1;
    display_->run("setxkbmap -layout " + layout, &status);
    EXPECT_EQ(status, 0) << layout;
  }

  // A cell of 80 x 24 is 1/80 by 1/24; the border may shift a report by one.
  double pointerTolerance() const override { return 2.0 / rows; }

 private:
  fs::path file(const std::string& title) const { return folder_ / (title + ".bytes"); }

  static XvfbDisplay* display_;
  fs::path folder_;
  std::unique_ptr<ChildProcess> program_;
  std::map<std::string, BackgroundProcess*> terminals_;
  int opened_ = 0;
};

XvfbDisplay* X11Harness::display_ = nullptr;

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(X11, Conformance, ::testing::Types<X11Harness>);

}  // namespace kilvra::testing
