// The sway backend's own rules that need no compositor: wheel notches, the
// region a window occupies on its output, the lock screen in /proc and the
// desktop entry an app_id names.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>
#include <unistd.h>

#include "window-control/wlroots/capture.h"
#include "window-control/wlroots/catalogue.h"
#include "window-control/wlroots/input.h"
#include "window-control/wlroots/session.h"

namespace kilvra::windowcontrol::wlroots {
namespace {

using namespace std::string_literals;

TEST(SwayInput, ScrollNotchesAreOnePerFortyPixelsAndAtLeastOne) {
  struct Case {
    std::int32_t delta;
    int notches;
  } cases[] = {{0, 0}, {1, 1}, {-3, -1}, {40, 1}, {59, 1}, {60, 2}, {120, 3}, {-120, -3}, {1200, 30}, {-1200, -30}};
  for (const Case& c : cases) EXPECT_EQ(notchesFor(c.delta), c.notches) << c.delta;
}

TEST(SwayCapture, TheRegionIsTheWindowsPartOfItsOutputInOutputCoordinates) {
  SwayOutput right{"HEADLESS-2", LayoutRect{1280, 0, 1280, 800}, 1};
  auto inside = regionOnOutput(LayoutRect{1300, 10, 400, 300}, right);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->x, 20);
  EXPECT_EQ(inside->y, 10);
  EXPECT_EQ(inside->width, 400);
  EXPECT_EQ(inside->height, 300);
  // A window hanging over the output's edges keeps only what is on it.
  auto clipped = regionOnOutput(LayoutRect{1180, 700, 400, 300}, right);
  ASSERT_TRUE(clipped);
  EXPECT_EQ(clipped->x, 0);
  EXPECT_EQ(clipped->y, 700);
  EXPECT_EQ(clipped->width, 300);
  EXPECT_EQ(clipped->height, 100);
  EXPECT_FALSE(regionOnOutput(LayoutRect{0, 0, 1280, 800}, right));
  EXPECT_FALSE(regionOnOutput(LayoutRect{1279.5, 0, 0.5, 800}, right));
}

class ProcFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kilvra-proc-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void process(const std::string& pid, const std::string& command, char state = 'S',
               const std::string& environment = "XDG_RUNTIME_DIR=/run/user/1000\0WAYLAND_DISPLAY=wayland-1\0"s) {
    std::filesystem::create_directories(root_ / pid);
    std::ofstream(root_ / pid / "comm") << command << "\n";
    std::ofstream(root_ / pid / "stat") << pid << " (" << command << ") " << state
                                        << " 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 4242 0 0\n";
    std::ofstream(root_ / pid / "environ", std::ios::binary) << environment;
  }
  std::filesystem::path root_;
};

const std::optional<std::string> ours = "/run/user/1000/wayland-1";

TEST_F(ProcFolder, OnlyALiveSwaylockOfThisUserInThisSessionLocksIt) {
  process("12", "sway");
  process("13", "swaylock-fancy");
  process("self", "swaylock");  // not a process id
  process("15", "swaylock", 'Z');  // the helper of one that was killed, not yet reaped
  process("16", "swaylock", 'S', "XDG_RUNTIME_DIR=/run/user/1000\0WAYLAND_DISPLAY=wayland-2\0"s);
  EXPECT_FALSE(swaylockRunning(root_, ::getuid(), ours));
  process("14", "swaylock");
  EXPECT_TRUE(swaylockRunning(root_, ::getuid(), ours));
  // Another user's swaylock locks another session.
  EXPECT_FALSE(swaylockRunning(root_, ::getuid() + 1, ours));
  EXPECT_FALSE(swaylockRunning((root_ / "missing").string(), ::getuid(), ours));
}

TEST_F(ProcFolder, ASwaylockWhoseSessionIsUnknownCounts) {
  process("20", "swaylock", 'S', "HOME=/home/someone\0"s);
  EXPECT_TRUE(swaylockRunning(root_, ::getuid(), ours));
  EXPECT_TRUE(swaylockRunning(root_, ::getuid(), std::nullopt));
  // An environment that opens but cannot be read.
  std::filesystem::remove(root_ / "20" / "environ");
  std::filesystem::create_directory(root_ / "20" / "environ");
  EXPECT_TRUE(swaylockRunning(root_, ::getuid(), ours));
}

// Another session's swaylock as it starts or ends: between exec naming it
// and its environment being set up, and once an ending process has given
// back its memory, its environ reads empty; once it has ended, its environ
// is gone between reading its stat and its environ. Each locks nothing.
TEST_F(ProcFolder, ASwaylockBeingStartedOrEndedLocksNothing) {
  process("22", "swaylock", 'R', "");
  EXPECT_FALSE(swaylockRunning(root_, ::getuid(), ours));
  EXPECT_FALSE(swaylockRunning(root_, ::getuid(), std::nullopt));
  process("23", "swaylock", 'D');
  std::filesystem::remove(root_ / "23" / "environ");
  EXPECT_FALSE(swaylockRunning(root_, ::getuid(), ours));
  EXPECT_FALSE(swaylockRunning(root_, ::getuid(), std::nullopt));
  process("24", "swaylock", 'S', "XDG_RUNTIME_DIR=/run/user/1000\0WAYLAND_DISPLAY=wayland-2\0"s);
  EXPECT_FALSE(swaylockRunning(root_, ::getuid(), ours));
}

// While exec makes a process, reading its environment is refused for a
// moment (only root reads it then): the answer waits for it.
TEST_F(ProcFolder, ARefusedEnvironmentIsReadAgainUntilItSettles) {
  process("25", "swaylock");
  int reads = 0;
  auto refusedTwice = [&](const std::filesystem::path&) {
    if (++reads <= 2) return EnvironmentRead{EnvironmentRead::Outcome::refused, ""};
    return EnvironmentRead{EnvironmentRead::Outcome::text, "XDG_RUNTIME_DIR=/run/user/1000\0WAYLAND_DISPLAY=wayland-2\0"s};
  };
  EXPECT_FALSE(swaylockRunning(root_, ::getuid(), ours, refusedTwice, std::chrono::milliseconds(1000)));
  EXPECT_EQ(reads, 3);
  // One that stays refused counts.
  auto refused = [](const std::filesystem::path&) { return EnvironmentRead{EnvironmentRead::Outcome::refused, ""}; };
  EXPECT_TRUE(swaylockRunning(root_, ::getuid(), ours, refused, std::chrono::milliseconds(30)));
}

// Several threads share one search: whichever of them comes to the
// session's swaylock, wherever it sits among the processes, the search has
// found it once they are done; with none there, none is found.
TEST_F(ProcFolder, ASearchSharedByThreadsFindsTheOneSwaylockWhereverItIs) {
  for (int pid = 100; pid < 400; ++pid) process(std::to_string(pid), "sh");
  process("kernel", "swaylock");  // not a process id
  struct Case {
    const char* swaylock;  // the folder given a swaylock of this session; none when null
    bool found;
  } cases[] = {{nullptr, false}, {"100", true}, {"250", true}, {"399", true}, {"1234567", true}};
  for (const Case& c : cases) {
    if (c.swaylock) process(c.swaylock, "swaylock");
    for (unsigned threads : {1u, 2u, 4u}) {
      SwaylockSearch search(root_, ::getuid(), ours);
      std::vector<std::thread> helpers;
      for (unsigned i = 1; i < threads; ++i) helpers.emplace_back([&search] { search.run(); });
      search.run();
      for (auto& helper : helpers) helper.join();
      EXPECT_EQ(search.found(), c.found) << (c.swaylock ? c.swaylock : "none") << " with " << threads << " threads";
    }
    EXPECT_EQ(swaylockRunning(root_, ::getuid(), ours), c.found);
    if (c.swaylock) process(c.swaylock, "sh");
  }
}

// The thread that finishes a search waits for the folders another thread
// took and is still looking at, and fails with what failed there.
TEST_F(ProcFolder, FinishingASearchWaitsForWhatAnotherThreadTookAndSharesItsFailure) {
  process("30", "sh");
  process("31", "swaylock");
  for (bool fails : {false, true}) {
    std::atomic<bool> entered{false};
    auto slowReader = [&](const std::filesystem::path& path) {
      entered = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (fails) throw std::runtime_error("unreadable");
      return readEnvironmentFile(path);
    };
    SwaylockSearch search(root_, ::getuid(), ours, slowReader);
    std::thread helper([&search] {
      try {
        search.run();
      } catch (const std::runtime_error&) {
      }
    });
    while (!entered) std::this_thread::yield();
    if (fails) {
      EXPECT_THROW(search.finish(), std::runtime_error);
    } else {
      EXPECT_TRUE(search.finish());
    }
    helper.join();
  }
}

// Looked at a few processes at a time, the search ends once none are left.
TEST_F(ProcFolder, ASearchTakenAStepAtATimeEndsWithTheLastProcess) {
  for (int pid = 10; pid < 60; ++pid) process(std::to_string(pid), "sh");
  SwaylockSearch search(root_, ::getuid(), ours);
  int steps = 0;
  while (search.step()) ++steps;
  EXPECT_GE(steps, 1);
  EXPECT_FALSE(search.step());
  EXPECT_FALSE(search.run());
  EXPECT_FALSE(search.found());
  SwaylockSearch missing((root_ / "missing").string(), ::getuid(), ours);
  EXPECT_FALSE(missing.step());
  EXPECT_FALSE(missing.found());
}

TEST(SwaySession, TheWaylandSocketIsTheRuntimeFolderAndTheDisplayJoined) {
  EXPECT_EQ(waylandSocketOf("A=1\0XDG_RUNTIME_DIR=/run/user/7\0WAYLAND_DISPLAY=wayland-3\0"s), "/run/user/7/wayland-3");
  EXPECT_EQ(waylandSocketOf("XDG_RUNTIME_DIR=/run/user/7\0"s), "/run/user/7/wayland-0");  // libwayland's default
  EXPECT_EQ(waylandSocketOf("WAYLAND_DISPLAY=/tmp/socket\0"s), "/tmp/socket");            // an absolute path as it is
  EXPECT_EQ(waylandSocketOf("WAYLAND_DISPLAY=wayland-1\0"s), std::nullopt);
  EXPECT_EQ(waylandSocketOf(""), std::nullopt);
}

TEST(SwayCatalogue, AnAppIdNamesItsOwnDesktopEntry) {
  std::vector<DesktopEntry> entries{
      {"/usr/share/applications/foot-server.desktop", "Foot Server", "foot", ""},
      {"/usr/share/applications/foot.desktop", "Foot", "foot", ""},
      {"/usr/share/applications/org.gnome.TextEditor.desktop", "Text Editor", "gnome-text-editor", ""},
  };
  ASSERT_NE(entryNamed(entries, "foot"), nullptr);
  EXPECT_EQ(entryNamed(entries, "foot")->name, "Foot");
  EXPECT_EQ(entryNamed(entries, "org.gnome.TextEditor")->name, "Text Editor");
  EXPECT_EQ(entryNamed(entries, "TextEditor"), nullptr);  // the whole file name, not a suffix of it
  EXPECT_EQ(entryNamed(entries, "oot"), nullptr);
  EXPECT_EQ(entryNamed(entries, ""), nullptr);
}

}  // namespace
}  // namespace kilvra::windowcontrol::wlroots
