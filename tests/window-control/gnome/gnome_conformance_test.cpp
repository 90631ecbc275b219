// The conformance cases against the GNOME backend: the built window-control
// on a private headless GNOME Shell (Wayland) with the build tree's
// extension, driving xterms on the shell's XWayland (the terminal targets
// the cases read bytes and pointer reports from). Native Wayland entries
// are covered by gnome_test.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"
#include "tests/window-control/conformance/cases.h"
#include "tests/window-control/conformance/terminal_target.h"
#include "tests/window-control/gnome/headless_gnome.h"

namespace kilvra::testing {
namespace {

namespace fs = std::filesystem;

class GnomeHarness final : public DesktopHarness {
 public:
  static void startEnvironment() { gnome_ = new HeadlessGnome(); }
  static void stopEnvironment() {
    delete gnome_;
    gnome_ = nullptr;
  }

  GnomeHarness() {
    char pattern[] = "/tmp/kilvra-conformance-XXXXXX";
    folder_ = mkdtemp(pattern);
    EXPECT_TRUE(gnome_->ready()) << gnome_->log();
    program_ = gnome_->start({programPath("window-control")});
    // The user allows window-control once per session, in the shell's dialog.
    if (ask({{"id", "consent"}, {"operation", "permissions"}})["result"].value("screenCapture", false)) return;
    ask({{"id", "consent"}, {"operation", "requestPermissions"}, {"screenCapture", true}});
    EXPECT_TRUE(waitUntil([] { return gnome_->clickButton("Allow"); }));
    EXPECT_TRUE(waitUntil([&] {
      return ask({{"id", "consent"}, {"operation", "permissions"}})["result"].value("screenCapture", false);
    }));
  }

  ~GnomeHarness() override {
    program_->closeInput();
    EXPECT_EQ(program_->wait(), 0);
    EXPECT_EQ(program_->errorOutput(), "");
    for (auto& [title, terminal] : terminals_) terminal.reset();
    // The next case opens its windows once the shell is done with these.
    EXPECT_TRUE(waitUntil([] { return gnome_->noWindows(); }, 30s));
    helper("Unlock");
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
    const std::vector<std::string> argv = xtermTarget("env", title, kind, colour, opened_++, 60, ready, record);
    terminals_[title] = gnome_->start(argv);
    ASSERT_TRUE(waitUntil([&] { return reachable(title); }, 30s)) << title;
    ASSERT_TRUE(waitUntil([&] { return fs::exists(ready); }, 30s)) << title;
  }

  void close(const std::string& title) override {
    auto terminal = terminals_.find(title);
    ASSERT_NE(terminal, terminals_.end());
    terminal->second.reset();
    ASSERT_TRUE(waitUntil([&] { return !shown(title); })) << title;
  }

  // A larger terminal at the same place: the shell keeps the position an X
  // client asks for and stacks the new, focused window on top.
  void cover(const std::string& title, std::uint32_t colour) override {
    const std::string cover = title + " cover";
    const int index = opened_ - 1;
    terminals_[cover] = gnome_->start({"xterm", "-geometry",
                                       "100x34+" + std::to_string(20 + 40 * index) + "+" + std::to_string(20 + 30 * index),
                                       "-T", cover, "-bg", hexColour(colour), "+sb", "-e", "sleep", "600"});
    ASSERT_TRUE(waitUntil([&] { return reachable(cover); }, 30s));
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

  // The session mode the shell's lock screen puts the shell in.
  void lock(bool locked) override { helper(locked ? "Lock" : "Unlock"); }

  // The user's input sources, as the keyboard settings write them; the
  // shell hands the layout to XWayland, whose key AE11 (keycode 20) then
  // shows ß on de and the minus on us.
  void useLayout(const std::string& layout) override {
    gnome_->run("gsettings set org.gnome.desktop.input-sources sources \"[('xkb', '" + layout + "')]\"");
    const std::string symbol = layout == "de" ? "ssharp" : "minus";
    EXPECT_TRUE(waitUntil([&] {
      return gnome_->run("xmodmap -pke | grep '^keycode  20 = '").find("= " + symbol + " ") != std::string::npos;
    })) << layout;
  }

  // The window's frame includes the title bar the shell draws for an X11
  // client, which shifts a point by a little over one row.
  double pointerTolerance() const override { return 2.5 / rows; }

 private:
  fs::path file(const std::string& title) const { return folder_ / (title + ".bytes"); }

  static std::string helper(const std::string& call) {
    return gnome_->run("gdbus call --session --dest org.kilvra.TestShell --object-path /org/kilvra/TestShell "
                       "--method org.kilvra.TestShell." + call);
  }

  static bool shown(const std::string& title) {
    return helper("WindowShown '" + title + "'").find("true") != std::string::npos;
  }

  // Drawn and on top at its centre, where the pointer cases point.
  static bool reachable(const std::string& title) { return gnome_->windowReachable(title); }

  static HeadlessGnome* gnome_;
  fs::path folder_;
  std::unique_ptr<ChildProcess> program_;
  std::map<std::string, std::unique_ptr<ChildProcess>> terminals_;
  int opened_ = 0;
};

HeadlessGnome* GnomeHarness::gnome_ = nullptr;

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Gnome, Conformance, ::testing::Types<GnomeHarness>);

}  // namespace kilvra::testing
