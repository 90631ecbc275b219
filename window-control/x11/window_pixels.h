#pragma once

// The program's headers come first: Xlib defines Status as a macro.
#include "window-control/services/window_capture.h"
#include "window-control/services/failure.h"
#include "window-control/linux/pixel_compose.h"
#include "window-control/x11/connection.h"
#include "window-control/x11/shared_segment.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kilvra::windowcontrol {

// The pixels of one window's client area as read from the X server, and
// where that area lies on the root window. Holds the shared-memory segment
// or image they live in until it is destroyed.
class WindowPixels {
 public:
  explicit WindowPixels(Display* display) : display_(display) {}
  ~WindowPixels();
  WindowPixels(const WindowPixels&) = delete;
  WindowPixels& operator=(const WindowPixels&) = delete;

  PixelView view;
  int rootX = 0;
  int rootY = 0;

 private:
  friend class WindowReader;
  Display* display_;
  XImage* image_ = nullptr;
  bool shared_ = false;  // the image's pixels live in the reader's segment
  std::vector<std::uint32_t> owned_;
};

// Reads a window's own content, not what covers it: with Composite the
// window manager's frame around it is redirected off screen (once, until
// the window is let go) and the client's part of the frame's pixmap is
// read, also where it reaches past the screen edge; without Composite the
// window itself is read, and what lies off screen stays black. MIT-SHM is
// used where the server offers it, so the pixels are not copied through the
// socket.
class WindowReader {
 public:
  explicit WindowReader(X11Connection& connection) : connection_(connection) {}

  // `admit` is asked with the client area's size before anything is
  // allocated, here or in the server; a refusal reads nothing.
  Result<std::unique_ptr<WindowPixels>> read(Window window, const PixelAdmission& admit);

  // Gives the shared segment back when it is larger than is worth keeping
  // between captures (a window of more than 4096 x 4096 pixels); called once
  // the pixels that live in it are no longer used.
  void releaseLargeSegment();

  // Undoes the redirection of every frame this reader redirected, except
  // the frame of `kept` (a client window).
  void releaseRedirections(std::optional<Window> kept);

 private:
  struct Redirection {
    Window client;
    Window frame;
  };

  Result<Pixmap> framePixmap(Display* display, Window client, Window frame);
  Result<Done> redirect(Display* display, Window client, Window frame);
  void waitForRepaint(Display* display, unsigned long damage, int damageEvent);
  Result<std::unique_ptr<WindowPixels>> readArea(Display* display, Drawable drawable, Visual* visual, int depth, int x,
                                                 int y, int width, int height);
  bool readShared(WindowPixels& pixels, Drawable drawable, Visual* visual, int depth, int x, int y, int width,
                  int height);
  Result<std::unique_ptr<WindowPixels>> readOnScreenPart(Display* display, Window window,
                                                         const XWindowAttributes& attributes, int rootX, int rootY);

  X11Connection& connection_;
  SharedSegment segment_;
  Display* compositeDisplay_ = nullptr;  // the connection Composite was asked about
  bool composite_ = false;               // it offers NameWindowPixmap (0.2 or later)
  std::vector<Redirection> redirected_;  // by this reader, on compositeDisplay_
};

}  // namespace kilvra::windowcontrol
