#include "window-control/kde/capture.h"

#include <cmath>
#include <memory>

#include "window-control/kde/screenshot.h"

namespace kilvra::windowcontrol {

Result<WindowShot> KdeCapture::captureWindow(const PlatformWindow& window, const PixelAdmission& admit) {
  const Failure gone{"KWin", 1, "The window could not be captured."};
  auto id = desktop_.numbers.idOf(window.windowId);
  if (!id) return gone;
  // KWin writes the window at its size in the window list's units; that is
  // what is admitted before anything is read.
  const PixelSize size{static_cast<int>(std::ceil(window.frame.width)), static_cast<int>(std::ceil(window.frame.height))};
  if (!admit(size)) return Failure{"KWin", 1, "The window image is too large."};
  auto pixels = captureKWinWindow(desktop_.bus, *id, windowPixelBudget);
  if (!pixels) return pixels.failure();
  auto holder = std::make_shared<KWinPixels>(std::move(pixels.value()));
  WindowShot shot;
  shot.pixels.pixels = holder->pixels.data();
  shot.pixels.width = holder->width;
  shot.pixels.height = holder->height;
  shot.pixels.stride = holder->width * 4;
  shot.holder = holder;
  return shot;
}

}  // namespace kilvra::windowcontrol
