// The X11 capture service on a private display, called directly (without
// the request loop), against real xterms under openbox.
// GoogleTest comes before Xlib, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "window-control/logic/capture.h"
#include "window-control/linux/image_encoder.h"
#include "window-control/x11/capture.h"

#include "tests/window-control/e2e/capture_support.h"

namespace kilvra::windowcontrol {
namespace {

using namespace kilvra::testing;

// The logic's own budget check, as capture() asks it.
bool withinBudget(PixelSize size) { return withinPixelBudget(size.width, size.height); }

PlatformWindow windowOf(unsigned long id) {
  PlatformWindow window;
  window.windowId = static_cast<std::uint32_t>(id);
  return window;
}

class X11CaptureTest : public ::testing::Test {
 protected:
  explicit X11CaptureTest(XvfbDisplay::Options options = {}) : display(options) {
    setenv("DISPLAY", display.name().c_str(), 1);
  }

  // Starts the scene terminal and waits until its block is on the screen.
  unsigned long showScene(const std::string& title, int x, int y) {
    display.start(sceneTerminal(title, x, y));
    unsigned long window = display.waitForWindow(title);
    EXPECT_NE(window, 0u);
    Geometry size = windowGeometry(display, window);
    EXPECT_TRUE(waitUntil([&] {
      // Just right of the middle, which stays on the screen in every test.
      auto pixel = screenPixel(display, size.x + size.width / 2 + 30, size.y + size.height / 2);
      return pixel && near(*pixel, sceneBlock);
    }));
    return window;
  }

  Picture captured(unsigned long window, int width, int height) {
    auto shot = capture.captureWindow(windowOf(window), withinBudget);
    EXPECT_TRUE(shot) << (shot ? "" : shot.failure().message);
    if (!shot) return {};
    Image image = encoder.compose(shot.value(), width, height);
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    auto jpeg = encoder.encodeJpeg(image, 0.65);
    EXPECT_TRUE(jpeg);
    if (!jpeg) return {};
    auto picture = decodeJpeg(*jpeg);
    EXPECT_TRUE(picture);
    return picture.value_or(Picture{});
  }

  XvfbDisplay display;
  X11Connection connection;
  X11Capture capture{connection};
  LinuxImageEncoder encoder;
};

TEST_F(X11CaptureTest, CoveredHalfHoldsTheWindowsOwnContent) {
  unsigned long window = showScene("scene", 100, 100);
  Geometry size = windowGeometry(display, window);
  // The red window covers the right half of the scene and more.
  display.start(coverTerminal("cover", "60x40+" + std::to_string(100 + size.width / 2 + 20) + "+60"));
  ASSERT_NE(display.waitForWindow("cover"), 0u);
  ASSERT_TRUE(waitUntil([&] {
    auto pixel = screenPixel(display, size.x + size.width * 3 / 4, size.y + size.height / 2);
    return pixel && near(*pixel, coverColour);
  }));

  Picture picture = captured(window, size.width, size.height);
  ASSERT_EQ(picture.width, size.width);
  int half = size.width / 2;
  EXPECT_GT(picture.shareNear(8, 8, half - 8, size.height - 8, sceneBackground), 0.95);
  EXPECT_GT(picture.shareNear(half + 8, 8, size.width - 8, size.height - 8, sceneBlock), 0.95);
  EXPECT_LT(picture.shareNear(0, 0, size.width, size.height, coverColour), 0.01);

  // Scaled down, the halves keep their colours.
  Picture small = captured(window, size.width / 3, size.height / 3);
  EXPECT_GT(small.shareNear(4, 4, size.width / 6 - 4, size.height / 3 - 4, sceneBackground), 0.95);
  EXPECT_GT(small.shareNear(size.width / 6 + 4, 4, size.width / 3 - 4, size.height / 3 - 4, sceneBlock), 0.95);
}

TEST_F(X11CaptureTest, PointerOverTheWindowIsDrawnIn) {
  unsigned long window = showScene("scene", 100, 100);
  Geometry size = windowGeometry(display, window);
  display.run("xdotool mousemove 5 5");
  Picture without = captured(window, size.width, size.height);
  int x = size.width / 4;
  int y = size.height / 2;
  display.run("xdotool mousemove " + std::to_string(size.x + x) + " " + std::to_string(size.y + y));
  Picture with = captured(window, size.width, size.height);
  ASSERT_EQ(with.width, without.width);
  // Around the pointer the pictures differ (xterm's I-beam); away from it they agree.
  EXPECT_GE(with.countDifferent(without, x - 12, y - 12, x + 12, y + 12), 6);
  EXPECT_EQ(with.countDifferent(without, 0, 0, x - 24, size.height), 0);
  EXPECT_EQ(with.countDifferent(without, x + 24, 0, size.width, size.height), 0);
}

TEST_F(X11CaptureTest, WindowThatIsGoneFailsWithTheXErrorText) {
  auto image = capture.captureWindow(windowOf(0x3fffff1), withinBudget);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.failure().message, "BadWindow (invalid Window parameter)");
}

// Without a window manager nothing keeps a window inside the screen.
class WithoutWindowManager : public X11CaptureTest {
 protected:
  WithoutWindowManager() : X11CaptureTest(XvfbDisplay::Options{1600, 1200, false, {}}) {}
};

// 9000 x 9000 pixels would take 309 MiB: refused before the window is
// redirected (which would make the server hold them) or anything is read.
TEST_F(WithoutWindowManager, WindowBeyondTheReadBudgetIsRefusedBeforeAnythingIsRead) {
  PlainWindow huge(display, "huge", 9000, 9000, 0x336699);
  unsigned long window = display.waitForWindow("huge");
  ASSERT_NE(window, 0u);
  Geometry size = windowGeometry(display, window);
  ASSERT_GT(std::uint64_t(size.width) * std::uint64_t(size.height) * 4, windowPixelBudget);
  auto image = capture.captureWindow(windowOf(window), withinBudget);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.failure().message, "The window image is too large.");
  EXPECT_FALSE(frameRedirected(display, window));
}

TEST_F(X11CaptureTest, PartPastTheScreenEdgeIsCaptured) {
  // 1600 - 1300: about 300 of the 484 columns are on the screen.
  unsigned long window = showScene("scene", 1300, 100);
  Geometry size = windowGeometry(display, window);
  ASSERT_GT(size.x + size.width, 1600 + 100);
  Picture picture = captured(window, size.width, size.height);
  int half = size.width / 2;
  EXPECT_GT(picture.shareNear(8, 8, half - 8, size.height - 8, sceneBackground), 0.95);
  EXPECT_GT(picture.shareNear(half + 8, 8, size.width - 8, size.height - 8, sceneBlock), 0.95);
}

class WithoutComposite : public X11CaptureTest {
 protected:
  WithoutComposite() : X11CaptureTest(XvfbDisplay::Options{1600, 1200, true, {"-extension", "Composite"}}) {}
};

TEST_F(WithoutComposite, WindowItselfIsReadAndWhatIsOffScreenStaysBlack) {
  unsigned long window = showScene("scene", 1300, 100);
  Geometry size = windowGeometry(display, window);
  int visible = 1600 - size.x;
  ASSERT_LT(visible, size.width - 40);
  Picture picture = captured(window, size.width, size.height);
  int half = size.width / 2;
  EXPECT_GT(picture.shareNear(8, 8, half - 8, size.height - 8, sceneBackground), 0.95);
  EXPECT_GT(picture.shareNear(half + 8, 8, visible - 8, size.height - 8, sceneBlock), 0.95);
  EXPECT_GT(picture.shareNear(visible + 8, 8, size.width, size.height, Rgb{0, 0, 0}), 0.95);
}

// Without a window manager the window has no frame: it is its own top level.
class WideScreen : public X11CaptureTest {
 protected:
  WideScreen() : X11CaptureTest(XvfbDisplay::Options{3400, 1200, false, {}}) {}
};

TEST_F(WideScreen, WindowOf3200By1000IsScaledTo1600By500) {
  PlainWindow plain(display, "wide", 3200, 1000, 0x1060c0);
  unsigned long window = display.waitForWindow("wide");
  ASSERT_NE(window, 0u);
  Geometry size = windowGeometry(display, window);
  ASSERT_EQ(size.width, 3200);
  ASSERT_EQ(size.height, 1000);
  Picture picture = captured(window, 1600, 500);
  EXPECT_EQ(picture.width, 1600);
  EXPECT_EQ(picture.height, 500);
  EXPECT_GT(picture.shareNear(0, 0, 1600, 500, sceneBackground), 0.95);
}

}  // namespace
}  // namespace kilvra::windowcontrol
