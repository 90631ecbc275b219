#include "window-control/x11/capture.h"

#include <X11/extensions/Xfixes.h>


namespace kilvra::windowcontrol {

Result<WindowShot> X11Capture::captureWindow(const PlatformWindow& window, const PixelAdmission& admit) {
  auto pixels = reader_.read(static_cast<Window>(window.windowId), admit);
  if (!pixels) return pixels.failure();
  WindowShot shot;
  shot.pixels = pixels.value()->view;
  shot.pointer = pointerOver(connection_.display(), *pixels.value());
  // The pixels may live in the reader's shared segment: once they are let
  // go, a segment too large to keep is given back.
  std::shared_ptr<WindowPixels> held(pixels.value().release(), [this](WindowPixels* done) {
    delete done;
    reader_.releaseLargeSegment();
  });
  shot.holder = std::move(held);
  return shot;
}

std::optional<PointerOverlay> X11Capture::pointerOver(Display* display, const WindowPixels& pixels) {
  if (!display) return std::nullopt;
  if (display != fixesDisplay_) {
    // XFixes wants its version asked once per connection before use.
    int eventBase = 0;
    int errorBase = 0;
    int major = 2;
    int minor = 0;
    fixesDisplay_ = display;
    fixes_ = XFixesQueryExtension(display, &eventBase, &errorBase) && XFixesQueryVersion(display, &major, &minor);
  }
  if (!fixes_) return std::nullopt;
  // No error trap: neither request fails on a live connection, and a missing
  // pointer only leaves the picture without it.
  // The position comes from the pointer itself: some servers (Xvfb) leave
  // the cursor image's own position behind when the pointer is warped.
  Window root = None;
  Window child = None;
  int pointerX = 0;
  int pointerY = 0;
  int windowX = 0;
  int windowY = 0;
  unsigned int buttons = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &pointerX, &pointerY, &windowX, &windowY,
                     &buttons)) {
    return std::nullopt;  // the pointer is on another screen
  }
  int x = pointerX - pixels.rootX;
  int y = pointerY - pixels.rootY;
  if (x < 0 || y < 0 || x >= pixels.view.width || y >= pixels.view.height) return std::nullopt;
  XFixesCursorImage* cursor = XFixesGetCursorImage(display);
  if (!cursor) return std::nullopt;
  PointerOverlay overlay;
  overlay.image = PointerImage{cursor->width, cursor->height, {}};
  overlay.image.pixels.resize(static_cast<std::size_t>(cursor->width) * cursor->height);
  // Xlib hands the 32-bit premultiplied ARGB values over in longs.
  for (std::size_t i = 0; i < overlay.image.pixels.size(); ++i) {
    overlay.image.pixels[i] = static_cast<std::uint32_t>(cursor->pixels[i]);
  }
  overlay.x = x - cursor->xhot;
  overlay.y = y - cursor->yhot;
  XFree(cursor);
  return overlay;
}

}  // namespace kilvra::windowcontrol
