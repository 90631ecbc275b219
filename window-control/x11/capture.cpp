#include "window-control/x11/capture.h"

#include <X11/extensions/Xfixes.h>

#include "window-control/pixel_compose.h"

namespace kilvra::windowcontrol {

Result<Image> X11Capture::captureWindow(const PlatformWindow& window, int width, int height) {
  if (width <= 0 || height <= 0) return Failure{"X11", 1, "The window image has no size."};
  auto pixels = reader_.read(static_cast<Window>(window.windowId));
  if (!pixels) return pixels.failure();
  // Drawn at full size before scaling, so the pointer shrinks with the window.
  drawPointerOver(connection_.display(), *pixels.value());
  Image image = scaledImage(pixels.value()->view, width, height);
  pixels.value().reset();
  reader_.releaseLargeSegment();
  if (image.pixels.empty()) return Failure{"X11", 1, "The window image could not be scaled."};
  return image;
}

void X11Capture::drawPointerOver(Display* display, WindowPixels& pixels) {
  if (!display) return;
  if (display != fixesDisplay_) {
    // XFixes wants its version asked once per connection before use.
    int eventBase = 0;
    int errorBase = 0;
    int major = 2;
    int minor = 0;
    fixesDisplay_ = display;
    fixes_ = XFixesQueryExtension(display, &eventBase, &errorBase) && XFixesQueryVersion(display, &major, &minor);
  }
  if (!fixes_) return;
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
    return;  // the pointer is on another screen
  }
  int x = pointerX - pixels.rootX;
  int y = pointerY - pixels.rootY;
  if (x < 0 || y < 0 || x >= pixels.view.width || y >= pixels.view.height) return;
  XFixesCursorImage* cursor = XFixesGetCursorImage(display);
  if (!cursor) return;
  {
    PointerImage pointer{cursor->width, cursor->height, {}};
    pointer.pixels.resize(static_cast<std::size_t>(cursor->width) * cursor->height);
    // Xlib hands the 32-bit premultiplied ARGB values over in longs.
    for (std::size_t i = 0; i < pointer.pixels.size(); ++i) {
      pointer.pixels[i] = static_cast<std::uint32_t>(cursor->pixels[i]);
    }
    drawPointer(pixels.view, pointer, x - cursor->xhot, y - cursor->yhot);
  }
  XFree(cursor);
}

std::optional<std::vector<std::uint8_t>> X11Capture::encodeJpeg(const Image& image, double compressionFactor) {
  return encoder_.encode(image, compressionFactor);
}

}  // namespace kilvra::windowcontrol
