/*
 * Exercises the capture operation through handle(), with FakeDesktop supplying the windows, pixels
 * and encoder results and recording calls by name. Each fixture test scripts the fake, sends
 * requests, then reads both the reply and the recorded calls, because the order of steps matters.
 * The selection is verified first, then the system version, then the window's pixel size against
 * the budget; only after that is the image composed and encoded. Failures past verification keep
 * the selection, while a vanished window ends it. The size and budget helpers are also tested
 * directly at their boundaries.
 */
#include "window-control/logic/capture.h"

#include <gtest/gtest.h>

#include "common/base64.h"
#include "window-control/logic/dispatch.h"
#include "window-control/fakes/fake_desktop.h"

namespace kilvra::windowcontrol {
namespace {

const char* const applicationChanged = "The selected application changed. Select its window again.";
const char* const tooLarge = "The window image is too large.";
const char* const tooOld = "Window screenshots require macOS 14 or later. Terminal integrations remain available.";

// One selected 1,000 x 800 window of a running application.
class Capture : public ::testing::Test {
 protected:
  Capture() {
    desktop.applications = {RunningApplication{100, true, 1700000000.25, "/usr/bin/xterm", "XTerm"}};
    desktop.windows = std::vector<PlatformWindow>{
        PlatformWindow{7, true, WindowOwner{100, "XTerm"}, Rect{10, 20, 1000, 800}, "shell"}};
    // Window id, pid and launch time match the entries above, so "token" verifies without a select
    // request being run first.
    state.selected = SelectedWindow{7, 100, 1700000000.25, "token"};
    desktop.pixelSize = PixelSize{1000, 800};
  }

  // Changes only the listed frame, which decides the output size. The size of the pixels read
  // comes from desktop.pixelSize and has to be set separately.
  void setFrame(double width, double height) {
    desktop.windows.value()[0].frame = Rect{0, 0, width, height};
  }

  Result<Json> request(const std::string& operation, const std::string& generation = "token") {
    return handle(state, Json{{"operation", operation}, {"generation", generation}});
  }

  FakeDesktop desktop;
  // Must stay declared after desktop: members are initialised in declaration order, and this one
  // is built from it.
  WindowControl state{desktop};
};

TEST(CaptureSize, ScalesTheLongerSideDownToAtMost1600AndNeverBelowOne) {
  struct Case {
    Rect frame;
    int width;
    int height;
  };
  // Fractions are cut, not rounded: 1601 x 41 scales by 1600/1601, which gives 40.97 and so 40.
  // For 3 x 4801 the width comes to 0.9998, which would be cut to 0 and is raised to 1. Frames
  // already within 1,600 are not enlarged.
  const Case cases[] = {
      {{0, 0, 3200, 1000}, 1600, 500},  {{0, 0, 1000, 800}, 1000, 800}, {{0, 0, 1601, 41}, 1600, 40},
      {{0, 0, 4000, 1}, 1600, 1},       {{0, 0, 1, 4000}, 1, 1600},     {{0, 0, 1600, 1600}, 1600, 1600},
      {{0, 0, 100.9, 41.5}, 100, 41},   {{0, 0, 0, 0}, 1, 1},           {{0, 0, 3, 4801}, 1, 1600},
      // Sides so large that side x 1,600 overflows still scale, not collapse to 1.
      {{0, 0, 1e306, 5e305}, 1600, 800}, {{0, 0, 1e300, 1e308}, 1, 1600},
      // Where side x 1,600 / side rounds to just below 1,600.
      {{0, 0, 15254, 0x1.7d7d7d7d7d72cp+110}, 1, 1600},
  };
  for (const auto& c : cases) {
    CaptureSize size = captureSize(c.frame);
    EXPECT_EQ(size.width, c.width) << c.frame.width << "x" << c.frame.height;
    EXPECT_EQ(size.height, c.height) << c.frame.width << "x" << c.frame.height;
  }
}

TEST_F(Capture, ScalesTheShotToTheScaledFrameAndAnswersWithTheProducedImage) {
  setFrame(3200, 1000);
  desktop.pixelSize = PixelSize{3200, 1000};
  desktop.pointer = PointerOverlay{PointerImage{2, 2, {0xff000000u, 0, 0, 0xff000000u}}, 5, 6};
  desktop.composedSize = PixelSize{1598, 499};  // the encoder's own idea of the size wins
  desktop.jpeg = std::vector<std::uint8_t>{0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9};
  auto reply = request("capture");
  ASSERT_TRUE(reply) << reply.failure().message;
  // Compose is asked for the frame halved, 1600 x 500, while the reply below carries 1598 x 499.
  // The two differ so that a reply built from the requested size would fail.
  EXPECT_EQ(desktop.lastComposeWidth, 1600);
  EXPECT_EQ(desktop.lastComposeHeight, 500);
  ASSERT_TRUE(desktop.lastShotSize);
  EXPECT_EQ(desktop.lastShotSize->width, 3200);
  EXPECT_EQ(desktop.lastShotSize->height, 1000);
  ASSERT_TRUE(desktop.lastPointer);  // the pointer the backend saw reaches the drawing
  EXPECT_EQ(desktop.lastPointer->x, 5);
  EXPECT_EQ(desktop.lastPointer->y, 6);
  EXPECT_EQ(desktop.calls.back(), "encodeJpeg");
  EXPECT_EQ(desktop.count("compose"), 1);
  EXPECT_DOUBLE_EQ(desktop.lastCompressionFactor, 0.65);
  EXPECT_EQ(reply.value(), (Json{{"mediaType", "image/jpeg"},
                                 {"data", base64Encode(*desktop.jpeg)},
                                 {"width", 1598},
                                 {"height", 499}}));
  // The literal checks the encoding independently of base64Encode: six bytes make two groups of
  // three, so eight characters and no padding.
  EXPECT_EQ(reply.value()["data"], "/9gBAv/Z");
  EXPECT_EQ(state.selected->generation, "token");
}

TEST_F(Capture, VersionGateComesAfterVerificationAndKeepsTheSelection) {
  desktop.version = {13, 6, 1};
  auto stale = request("capture", "old token");
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.failure().message, applicationChanged);
  // Zero calls show that a stale token is turned away before the version is even asked for.
  EXPECT_EQ(desktop.count("systemVersion"), 0);

  // The refused token also cost the selection, so it is put back before the version check can be
  // reached.
  state.selected = SelectedWindow{7, 100, 1700000000.25, "token"};
  auto current = request("capture");
  ASSERT_FALSE(current);
  EXPECT_EQ(current.failure().message, tooOld);
  EXPECT_EQ(desktop.count("captureWindow"), 0);
  // The same token still proves the selection for input.
  ASSERT_TRUE(state.selected);
  EXPECT_TRUE(verified(state, "token"));

  desktop.version = {14, 0, 0};
  EXPECT_TRUE(request("capture"));
}

TEST_F(Capture, JpegCapIsTwoMillionBytesAndFailureKeepsTheSelection) {
  desktop.jpeg = std::vector<std::uint8_t>(2000000, 0x55);
  auto atLimit = request("capture");
  ASSERT_TRUE(atLimit) << atLimit.failure().message;
  // Base64 turns each started group of three bytes into four characters: 2,000,000 bytes make
  // 666,667 groups, hence 2,666,668.
  EXPECT_EQ(atLimit.value()["data"].get<std::string>().size(), 2666668u);

  desktop.jpeg = std::vector<std::uint8_t>(2000001, 0x55);
  auto over = request("capture");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.failure().message, tooLarge);
  // Counts run on from the request at the limit, so two means one capture for each request.
  EXPECT_EQ(desktop.count("captureWindow"), 2);  // nothing retried at a lower size or quality
  EXPECT_EQ(desktop.count("encodeJpeg"), 2);

  // An encoder that returns no image gets the same answer as one whose image is too large.
  desktop.jpeg = std::nullopt;
  auto nothing = request("capture");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.failure().message, tooLarge);

  ASSERT_TRUE(state.selected);
  EXPECT_EQ(state.selected->generation, "token");
  EXPECT_TRUE(verified(state, "token"));
}

TEST_F(Capture, WindowBeyondThePixelBudgetIsRefusedBeforeAnythingIsRead) {
  // 256 MiB of 32-bit pixels: 8192 x 8192 is the largest square read. The
  // size checked is the one the backend is about to read, whatever the list said.
  struct Case {
    int width, height;
    bool read;
  };
  // The budget is 67,108,864 pixels, whatever the shape: 65536 x 1024 hits it exactly, and one
  // more row exceeds it by 65,536.
  const Case cases[] = {{8192, 8192, true}, {8192, 8193, false}, {32767, 32767, false}, {65536, 1024, true},
                        {65536, 1025, false}, {1, 268435457, false}};
  for (const auto& c : cases) {
    desktop.pixelSize = PixelSize{c.width, c.height};
    // The fake's read counter is never reset between cases, so each case compares against its
    // value just before the request.
    const int reads = desktop.reads;
    auto reply = request("capture");
    EXPECT_EQ(reply.ok(), c.read) << c.width << "x" << c.height;
    EXPECT_EQ(desktop.reads, reads + (c.read ? 1 : 0)) << c.width << "x" << c.height;
    if (!c.read) {
      EXPECT_EQ(reply.failure().message, tooLarge);
      EXPECT_EQ(desktop.calls.back(), "captureWindow");  // nothing composed or encoded
    }
    // The next case relies on this too, since the selection is not set up again inside the loop.
    EXPECT_TRUE(state.selected);
  }
  EXPECT_TRUE(withinPixelBudget(8191.5, 8192));
  // The half pixel counts: 8192.5 x 8192 is 67,112,960, over the budget, though cutting the width
  // to 8192 would make it fit.
  EXPECT_FALSE(withinPixelBudget(8192.5, 8192));
}

TEST_F(Capture, PlatformFailureReachesTheHostUnchanged) {
  desktop.failure = Failure{"X11", 3, "BadWindow (invalid Window parameter)"};
  auto reply = request("capture");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.failure().message, "BadWindow (invalid Window parameter)");
  EXPECT_EQ(desktop.count("compose"), 0);
  EXPECT_EQ(desktop.count("encodeJpeg"), 0);
  EXPECT_TRUE(state.selected);
}

TEST_F(Capture, PixelsThatCannotBeScaledAreNeverEncoded) {
  // An empty composed image has to be caught between compose and encodeJpeg, and it has its own
  // message.
  desktop.composedSize = PixelSize{0, 0};
  auto reply = request("capture");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.failure().message, "The window image could not be scaled.");
  EXPECT_EQ(desktop.count("encodeJpeg"), 0);
  EXPECT_TRUE(state.selected);
}

TEST_F(Capture, WindowGoneFailsInVerificationWithoutCapturing) {
  // The application still runs, so the answer speaks of the window rather than of a changed
  // application.
  desktop.windows = std::vector<PlatformWindow>{};
  auto reply = request("capture");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.failure().message, "The selected window closed or is no longer visible.");
  EXPECT_EQ(desktop.count("captureWindow"), 0);
  EXPECT_FALSE(state.selected);
}

}  // namespace
}  // namespace kilvra::windowcontrol
