// The conformance cases against the sway backend: the built window-control,
// run as the session's user, on a headless sway driving foot terminals
// (native Wayland windows).
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/window-control/conformance/cases.h"
#include "tests/window-control/conformance/terminal_target.h"
#include "tests/window-control/wlroots/headless_sway.h"
#include "window-control/wlroots/session.h"

namespace kilvra::testing {
namespace {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::string footColour(std::uint32_t colour) {
  char text[8];
  std::snprintf(text, sizeof text, "%06x", colour & 0xFFFFFF);
  return text;
}

class SwayHarness final : public DesktopHarness {
 public:
  static void startEnvironment() {
    sway_ = new HeadlessSway();
    ASSERT_TRUE(sway_->running()) << "headless sway did not start";
  }
  static void stopEnvironment() {
    delete sway_;
    sway_ = nullptr;
  }

  SwayHarness() {
    if (!sway_ || !sway_->running()) return;
    program_ = std::make_unique<ChildProcess>(sway_->asUser({programPath("window-control")}),
                                              ChildProcess::Options{sway_->environment(), {}, ""});
  }

  ~SwayHarness() override {
    if (swaylock_) lock(false);
    if (program_) {
      program_->closeInput();
      EXPECT_EQ(program_->wait(), 0);
      EXPECT_EQ(program_->errorOutput(), "");
    }
    if (sway_) {
      for (const std::string& title : opened_) sway_->command("[title=\"^" + title + "$\"] kill");
    }
  }

  Json ask(Json request) override {
    if (!program_) return Json{{"error", "(no sway)"}};
    EXPECT_TRUE(program_->writeLine(request.dump()));
    auto line = program_->readLine(60s);
    if (!line) return Json{{"error", "(no reply)"}};
    return Json::parse(*line);
  }

  void open(const std::string& title, TargetKind kind, std::uint32_t colour) override {
    ASSERT_TRUE(program_);
    const std::string ready = sway_->userFile(std::to_string(++count_) + ".ready");
    const std::string record = file(title);
    std::string options = "-T '" + title + "'";
    std::string command;
    switch (kind) {
      case TargetKind::text:
      case TargetKind::x11Text:
        command = "stty raw -echo; : > " + ready + "; exec cat > '" + record + "'";
        break;
      case TargetKind::pointer:
        // The terminal's size in cells is read once sway has settled the
        // window's size (the harness then makes the go mark).
        command = std::string(mouseReporting) + "; while [ ! -e " + ready + ".go ]; do sleep 0.02; done; stty size > '" +
                  record + ".size'; : > " + ready + "; exec cat > '" + record + "'";
        break;
      case TargetKind::colour:
        // One colour: the cursor hidden, nothing printed.
        options += " -o colors.background=" + footColour(colour);
        command = "printf '\\033[?25l'; : > " + ready + "; exec sleep 600";
        break;
    }
    if (kind == TargetKind::x11Text) {
      // An xterm on sway's XWayland.
      ASSERT_TRUE(sway_->exec("env LC_ALL=C.UTF-8 xterm -u8 -T '" + title + "' -e sh -c \"" + command + "\""));
    } else {
      ASSERT_TRUE(sway_->exec("foot " + options + " -- sh -c \"" + command + "\""));
    }
    opened_.push_back(title);
    const bool shown = kind == TargetKind::x11Text ? sway_->waitForXView(title, 30s).has_value()
                                                   : sway_->waitForView(title, 30s).has_value();
    ASSERT_TRUE(shown) << title << "\n"
                       << sway_->message("get_tree").dump() << "\n"
                       << sway_->log() << "\nX's windows:\n"
                       << sway_->xWindows();
    std::ofstream(ready + ".go").put('\n');
    ASSERT_TRUE(waitFor([&] { return fs::exists(ready); }, 30s)) << title;
  }

  void close(const std::string& title) override {
    ASSERT_TRUE(sway_->command("[title=\"^" + title + "$\"] kill"));
    ASSERT_TRUE(waitFor([&] { return !findView(sway_->message("get_tree"), title); })) << title;
  }

  // A floating terminal of `colour` placed over the window's whole container.
  void cover(const std::string& title, std::uint32_t colour) override {
    auto target = findView(sway_->message("get_tree"), title);
    ASSERT_TRUE(target);
    const Json rect = (*target)["rect"];
    const std::string cover = title + " cover";
    ASSERT_TRUE(sway_->exec("foot -T '" + cover + "' -o colors.background=" + footColour(colour) +
                            " -- sh -c 'exec sleep 600'"));
    opened_.push_back(cover);
    ASSERT_TRUE(sway_->waitForView(cover, 30s));
    ASSERT_TRUE(sway_->command("[title=\"^" + cover + "$\"] floating enable, resize set " +
                               std::to_string(rect.value("width", 0) + 20) + " " +
                               std::to_string(rect.value("height", 0) + 20) + ", move absolute position " +
                               std::to_string(std::max(0, rect.value("x", 0) - 10)) + " " +
                               std::to_string(std::max(0, rect.value("y", 0) - 10))));
    ASSERT_TRUE(sway_->waitUntil(cover, [](const Json& view) { return view.value("type", "") == "floating_con"; }));
  }

  std::string received(const std::string& title, std::size_t length) override {
    waitFor([&] { return readFile(file(title)).size() >= length; }, 30s);
    return readFile(file(title));
  }

  std::vector<PointerReport> pointerReports(const std::string& title, std::size_t count) override {
    std::vector<PointerReport> reports;
    waitFor([&] { return readFile(file(title)).size() >= count * 6; }, 20s);
    int rows = 0;
    int columns = 0;
    std::istringstream(readFile(file(title) + ".size")) >> rows >> columns;
    if (rows <= 0 || columns <= 0) return reports;
    const std::string bytes = readFile(file(title));
    for (std::size_t at = 0; at + 6 <= bytes.size(); at += 6) {
      if (bytes.compare(at, 3, "\x1b[M") != 0) break;
      PointerReport report;
      switch (static_cast<unsigned char>(bytes[at + 3]) - 32) {
        case 0: report.kind = PointerReport::Kind::press; break;
        case 3: report.kind = PointerReport::Kind::release; break;
        case 64: report.kind = PointerReport::Kind::wheelUp; break;
        case 65: report.kind = PointerReport::Kind::wheelDown; break;
        default: continue;
      }
      // Cells count from 1; the middle of the cell stands for the point.
      report.x = (static_cast<unsigned char>(bytes[at + 4]) - 32 - 0.5) / columns;
      report.y = (static_cast<unsigned char>(bytes[at + 5]) - 32 - 0.5) / rows;
      reports.push_back(report);
    }
    return reports;
  }

  // swaylock of the session's user is sway's lock screen; it counts once it
  // runs with this session's environment (not as soon as exec has named it).
  void lock(bool locked) override {
    const std::string socket = sway_->directory() + "/run/wayland-1";
    auto running = [&] { return windowcontrol::wlroots::swaylockRunning("/proc", HeadlessSway::user, socket); };
    if (locked) {
      swaylock_ = std::make_unique<ChildProcess>(sway_->asUser({"swaylock", "-c", "000000"}),
                                                 ChildProcess::Options{sway_->environment(), {}, ""});
      EXPECT_TRUE(waitFor(running, 60s));
    } else if (swaylock_) {
      swaylock_->signal(SIGTERM);
      EXPECT_TRUE(swaylock_->wait(10s).has_value());
      swaylock_.reset();
      // Its helper process ends a moment after it.
      EXPECT_TRUE(waitFor([&] { return !running(); }, 60s));
    }
  }

  // The layout the user configures for every keyboard; window-control's
  // virtual keyboard brings its own map, which must type the same whatever it is.
  void useLayout(const std::string& layout) override {
    EXPECT_TRUE(sway_->command("input * xkb_layout " + layout)) << layout;
  }

  // foot's cells are about 1/160 of the window's width and 1/40 of its height.
  double pointerTolerance() const override { return 0.1; }

  std::map<std::string, std::string> unmet() const override {
    return {{"capture of a covered window",
             "The selected window is covered by another window. On sway only what is on screen can be captured: "
             "bring the window to the front and try again."}};
  }

 private:
  std::string file(const std::string& title) const { return sway_->userFile(title + ".bytes"); }

  static HeadlessSway* sway_;
  std::unique_ptr<ChildProcess> program_;
  std::unique_ptr<ChildProcess> swaylock_;
  std::vector<std::string> opened_;
  static int count_;  // across cases, so no case sees another's ready mark
};

HeadlessSway* SwayHarness::sway_ = nullptr;
int SwayHarness::count_ = 0;

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Sway, Conformance, ::testing::Types<SwayHarness>);

}  // namespace kilvra::testing
