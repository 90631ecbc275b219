// "capture" as the host sees it: the built program on a private display
// with openbox, listing, selecting and capturing real xterms.
// GoogleTest comes before Xlib, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/output.h"
#include "tests/support/child_process.h"
#include "tests/window-control/e2e/capture_support.h"

namespace kilvra::testing {
namespace {

// Drives one program on one private X display per test, speaking its JSON request lines. A test
// opens windows on the display, gets a token for one of them from select(), and passes that token
// to capture(). Both helpers go through ask(), so every exchange is also checked for a reply with
// the matching id.
class CaptureThroughTheProgram : public ::testing::Test {
 protected:
  explicit CaptureThroughTheProgram(XvfbDisplay::Options options = {})
      : display(options), program({programPath("window-control")}, ChildProcess::Options{{display.environment()}, {}, {}}) {}

  // The program is expected to exit by itself once its input ends, so the input is closed before
  // the wait. This runs after every test, including one that stopped at a failed ASSERT, and turns
  // a bad exit code or any error output into a failure.
  ~CaptureThroughTheProgram() override {
    program.closeInput();
    EXPECT_EQ(program.wait(), 0);
    EXPECT_EQ(program.errorOutput(), "");
  }

  // Sends one request and waits for its single reply, so requests never overlap. The id counts up
  // from "1", which makes a late reply to an earlier request show up as a mismatch. A missing
  // reply is read as "{}" and an unparsable one comes back as an empty object, so callers can
  // still test for "result".
  Json ask(Json request) {
    request["id"] = std::to_string(++lastId);
    EXPECT_TRUE(program.writeLine(compactJson(request).value_or("")));
    auto line = program.readLine(20s);
    EXPECT_TRUE(line) << "no reply to " << request.dump();
    auto reply = parseJson(line.value_or("{}"));
    EXPECT_TRUE(reply && reply->is_object());
    if (!reply) return Json::object();
    EXPECT_EQ((*reply)["id"], request["id"]);
    return *reply;
  }

  // Lists the windows, selects the one titled `title` and returns its token.
  std::string select(const std::string& title) {
    Json listed = ask({{"operation", "list"}});
    for (const auto& entry : listed["result"]["windows"]) {
      if (entry["title"] != title) continue;
      // The three values go back exactly as listed; together they name the window and the process
      // run that owns it.
      Json selected = ask({{"operation", "select"},
                           {"windowId", entry["windowId"]},
                           {"pid", entry["pid"]},
                           {"launched", entry["launched"]}});
      EXPECT_TRUE(selected.contains("result")) << selected.dump();
      return selected["result"].value("generation", "");
    }
    ADD_FAILURE() << "no window titled " << title << " in " << listed.dump();
    return "";
  }

  // One "capture" with `generation`; its picture, checked against the reply's size.
  Picture capture(const std::string& generation) {
    Json reply = ask({{"operation", "capture"}, {"generation", generation}});
    // The message is cut to 300 characters because a reply can hold a whole picture in base64.
    EXPECT_TRUE(reply.contains("result")) << reply.dump().substr(0, 300);
    if (!reply.contains("result")) return {};
    const Json& result = reply["result"];
    // The four are mediaType, data, width and height, so an extra field fails too.
    EXPECT_EQ(result.size(), 4u);
    EXPECT_EQ(result["mediaType"], "image/jpeg");
    auto bytes = base64Decode(result["data"].get<std::string>());
    EXPECT_TRUE(bytes);
    // Data that is not base64 becomes an empty buffer, which decodeJpeg rejects, so both kinds of
    // bad data end in an empty 0 x 0 picture.
    auto picture = decodeJpeg(bytes.value_or(std::vector<std::uint8_t>{}));
    EXPECT_TRUE(picture) << "not a JPEG";
    if (!picture) return {};
    EXPECT_EQ(result["width"], picture->width);
    EXPECT_EQ(result["height"], picture->height);
    return *picture;
  }

  // Declared before the program because the program's environment comes from it; destruction runs
  // in reverse, so the display outlives the program.
  XvfbDisplay display;
  ChildProcess program;
  int lastId = 0;
};

TEST_F(CaptureThroughTheProgram, CoveredXtermComesBackWithItsOwnContent) {
  display.start(sceneTerminal("scene", 100, 100));
  unsigned long window = display.waitForWindow("scene");
  ASSERT_NE(window, 0u);
  Geometry size = windowGeometry(display, window);
  // The point three quarters across turns white only once xterm has drawn its right half. For a
  // width of 480 that is 360 pixels in, and the cover starts 260 in, so the same point then proves
  // that the cover is on top.
  ASSERT_TRUE(waitUntil([&] {
    auto pixel = screenPixel(display, size.x + size.width * 3 / 4, size.y + size.height / 2);
    return pixel && near(*pixel, sceneBlock);
  }));
  display.start(coverTerminal("cover", "60x40+" + std::to_string(size.x + size.width / 2 + 20) + "+60"));
  ASSERT_TRUE(waitUntil([&] {
    auto pixel = screenPixel(display, size.x + size.width * 3 / 4, size.y + size.height / 2);
    return pixel && near(*pixel, coverColour);
  }));

  std::string generation = select("scene");
  Picture picture = capture(generation);
  ASSERT_EQ(picture.width, size.width);
  ASSERT_EQ(picture.height, size.height);
  int half = size.width / 2;
  // The 8-pixel margins leave out the window's edges and the seam between the halves, where
  // colours can mix.
  EXPECT_GT(picture.shareNear(8, 8, half - 8, size.height - 8, sceneBackground), 0.95);
  EXPECT_GT(picture.shareNear(half + 8, 8, size.width - 8, size.height - 8, sceneBlock), 0.95);
  // A plain copy of the screen would fail here, since the cover hides nearly half of the window.
  EXPECT_LT(picture.shareNear(0, 0, size.width, size.height, coverColour), 0.01);

  // The pointer over the window is drawn in; the token stays valid throughout.
  display.run("xdotool mousemove 5 5");
  Picture without = capture(generation);
  // A quarter across lies in the left half, which the cover leaves free, so the pointer is over
  // the scene window itself.
  int x = size.width / 4;
  int y = size.height / 2;
  display.run("xdotool mousemove " + std::to_string(size.x + x) + " " + std::to_string(size.y + y));
  Picture with = capture(generation);
  ASSERT_EQ(with.width, without.width);
  EXPECT_GE(with.countDifferent(without, x - 12, y - 12, x + 12, y + 12), 6);
  // Everything more than 24 pixels left of the pointer must match, which ties the difference to
  // the pointer and not to a changed scene.
  EXPECT_EQ(with.countDifferent(without, 0, 0, x - 24, size.height), 0);
}

// Capturing redirects the window's frame so that covered parts keep their
// pixels; that lasts only while the window is selected.
TEST_F(CaptureThroughTheProgram, AWindowIsRedirectedOnlyWhileItIsSelected) {
  display.start(sceneTerminal("first", 100, 100));
  display.start(sceneTerminal("second", 700, 100));
  const unsigned long first = display.waitForWindow("first");
  const unsigned long second = display.waitForWindow("second");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  // Nothing else redirects the frame beforehand, so the later checks show the program's own
  // effect.
  EXPECT_FALSE(frameRedirected(display, first));

  std::string generation = select("first");
  capture(generation);
  EXPECT_TRUE(frameRedirected(display, first));
  capture(generation);  // still selected: kept for the next capture
  EXPECT_TRUE(frameRedirected(display, first));
  EXPECT_TRUE(ask({{"operation", "release"}}).contains("result"));
  EXPECT_FALSE(frameRedirected(display, first));

  // Selecting another window lets go of the one captured before.
  capture(select("first"));
  EXPECT_TRUE(frameRedirected(display, first));
  // No release is sent in between: the switch alone has to free the first frame.
  capture(select("second"));
  EXPECT_FALSE(frameRedirected(display, first));
  EXPECT_TRUE(frameRedirected(display, second));
}

// The window stays open and selected, so the altered token is the only reason to refuse.
TEST_F(CaptureThroughTheProgram, StaleTokenFailsWithoutAPicture) {
  display.start(sceneTerminal("scene", 100, 100));
  ASSERT_NE(display.waitForWindow("scene"), 0u);
  std::string generation = select("scene");
  Json reply = ask({{"operation", "capture"}, {"generation", generation + "x"}});
  // Comparing the whole reply rules out a picture sent beside the error; the id is copied in
  // because ask() has already checked it.
  EXPECT_EQ(reply, (Json{{"id", reply["id"]}, {"error", "The selected application changed. Select its window again."}}));
}

// The screen has to be larger than the 3,200 x 1,000 window, with room left for its frame.
class WideCaptureThroughTheProgram : public CaptureThroughTheProgram {
 protected:
  WideCaptureThroughTheProgram() : CaptureThroughTheProgram(XvfbDisplay::Options{3400, 1200, true, {}}) {}
};

TEST_F(WideCaptureThroughTheProgram, WindowOf3200By1000ComesBackAt1600By500) {
  // 527 x 74 cells of 6 x 13 pixels and a 19-pixel border: 3,200 x 1,000.
  display.start({"xterm", "-title", "wide", "-fn", "fixed", "-b", "19", "-geometry", "527x74+0+0", "-bg", "#1060c0",
                 "-e", "sleep", "600"});
  unsigned long window = display.waitForWindow("wide", 20s);
  ASSERT_NE(window, 0u);
  Geometry size = windowGeometry(display, window);
  // The expected picture size rests on these exact numbers, so a different font or border stops
  // the test here.
  ASSERT_EQ(size.width, 3200);
  ASSERT_EQ(size.height, 1000);
  Picture picture = capture(select("wide"));
  EXPECT_EQ(picture.width, 1600);
  EXPECT_EQ(picture.height, 500);
  EXPECT_GT(picture.shareNear(0, 0, 1600, 500, sceneBackground), 0.9);
}

}  // namespace
}  // namespace kilvra::testing
