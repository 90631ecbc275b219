#pragma once

// The program's headers come first: Xlib defines Status as a macro.
#include "window-control/desktop.h"
#include "window-control/failure.h"
#include "window-control/pixel_compose.h"
#include "window-control/x11_connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kilvra::wc {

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

// One shared-memory segment attached to the X server, kept from one capture
// to the next: the server fills a fresh segment page by page, which costs
// more than the copy itself, so it is replaced only when a larger window
// needs more room or the connection changed.
class SharedSegment {
 public:
  SharedSegment() = default;
  ~SharedSegment();
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  // The segment, with room for at least `bytes`, attached to `display`;
  // null when the server cannot attach one (a remote display).
  XShmSegmentInfo* reserve(X11Connection& connection, Display* display, std::size_t bytes);
  void release();
  std::size_t size() const { return size_; }

 private:
  Display* display_ = nullptr;
  XShmSegmentInfo info_{};
  std::size_t size_ = 0;
  bool attached_ = false;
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

  Result<std::unique_ptr<WindowPixels>> read(Window window);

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

}  // namespace kilvra::wc
