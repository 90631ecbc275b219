#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "window-control/services/failure.h"
#include "window-control/kde/kwin_bus.h"

namespace kilvra::windowcontrol {

// A window's pixels as KWin's ScreenShot2 hands them over, turned into
// 32-bit native-endian 0xAARRGGBB words.
struct KWinPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // width x height, no padding
};

// ScreenShot2.CaptureWindow: the window's own pixels (even where it is
// covered), its frame and the pointer included, written by KWin into a
// pipe. Every copy of the pipe's write end is closed once the call has gone
// out, or reading would never see the end. A failure carries KWin's own
// error text, or a sentence of ours when the image is unusable.
Result<KWinPixels> captureKWinWindow(KWinBus& bus, const std::string& internalId, std::uint64_t byteBudget);

// Whether KWin lets this program capture windows: asked with a window that
// does not exist, KWin says either that the caller is not authorized or that
// there is no such window. KWin 6 serves ScreenShot2 only while it
// composites with OpenGL (its screenshot effect); composited with QPainter,
// as in a virtual machine without a GPU, the object is missing for everyone.
enum class KWinCapture { granted, refused, unavailable };
KWinCapture kwinCaptureState(KWinBus& bus);
// The same question sent now, to be waited on with other calls, and what
// its reply says; `kwinOwned`: whether KWin owned its name in the same wait.
std::unique_ptr<PendingReply> askCaptureState(KWinBus& bus);
KWinCapture captureStateIn(const PendingReply* reply, bool kwinOwned);

// What the host is told when KWin offers no window capture at all.
inline constexpr char kwinCaptureUnavailable[] =
    "KWin offers no window capture in this session: its screenshot effect needs OpenGL compositing.";

}  // namespace kilvra::windowcontrol
