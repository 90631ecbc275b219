/*
 * Gets a window's pixels by copying the part of the screen it occupies. captureWindow finds the
 * view in a fresh tree, refuses it when covered, clips its frame to its output and hands that
 * region to the Wayland client along with the caller's size check, then turns the outcome into a
 * shot or a message.
 */
#include "window-control/wlroots/capture.h"

#include <algorithm>
#include <cmath>

#include "window-control/logic/messages.h"
#include "window-control/wlroots/messages.h"

namespace kilvra::windowcontrol::wlroots {

std::optional<LayoutRect> regionOnOutput(const LayoutRect& frame, const SwayOutput& output) {
  const double left = std::max(frame.x, output.rect.x);
  const double top = std::max(frame.y, output.rect.y);
  const double right = std::min(frame.x + frame.width, output.rect.x + output.rect.width);
  const double bottom = std::min(frame.y + frame.height, output.rect.y + output.rect.height);
  // A frame at x 1900, 100 wide, on an output at x 1920 gives left 1920 and right 2000, so the
  // region starts at 0 and is 80 wide. Rectangles that miss each other give a negative span and
  // end here as well.
  if (right - left < 1 || bottom - top < 1) return std::nullopt;
  return LayoutRect{left - output.rect.x, top - output.rect.y, right - left, bottom - top};
}

Result<WindowShot> WlrootsCapture::captureWindow(const PlatformWindow& window, const PixelAdmission& admit) {
  WaylandClient* wayland = desktop_.wayland.get();
  if (!wayland || !wayland->canCopy()) return problem(wlroots::messages::noScreenCopy);
  auto tree = desktop_.tree();
  if (!tree) return problem(wlroots::messages::treeUnreadable);
  const SwayView* view = findView(*tree, window.windowId);
  if (!view) return problem(windowcontrol::messages::windowGone);
  if (covered(*tree, *view)) return problem(wlroots::messages::windowCovered);
  const SwayOutput* output = outputNamed(*tree, view->output);
  if (!output) return problem(windowcontrol::messages::windowGone);
  auto region = regionOnOutput(view->frame, *output);
  if (!region) return problem(windowcontrol::messages::windowGone);
  OutputPixels pixels;
  auto outcome = wayland->copy(output->name, *region,
                               [&admit](int width, int height) { return admit(PixelSize{width, height}); }, pixels);
  // Only a completed copy goes on to build the shot; every other outcome returns its own problem.
  switch (outcome) {
    case WaylandClient::CopyOutcome::copied: break;
    case WaylandClient::CopyOutcome::refused: return problem(windowcontrol::messages::imageTooLarge);
    case WaylandClient::CopyOutcome::noOutput: return problem(windowcontrol::messages::windowGone);
    case WaylandClient::CopyOutcome::failed: return problem(wlroots::messages::copyFailed);
  }
  WindowShot shot;
  shot.pixels = PixelView{pixels.pixels(), pixels.width, pixels.height, pixels.stride, false};
  // The local pixels object ends with this call, so the shot takes along the memory its view
  // refers to.
  shot.holder = pixels.memory;
  return shot;
}

}  // namespace kilvra::windowcontrol::wlroots
