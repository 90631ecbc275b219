#include "window-control/x11/window_pixels.h"

#include "window-control/x11/properties.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <thread>

namespace kilvra::windowcontrol {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const notShown = "The window cannot be captured while it is not shown.";
const char* const unreadableFormat = "The window's pixel format cannot be captured.";
const char* const unreadable = "The window's content cannot be read.";

// A freshly redirected window repaints what was covered once its client has
// handled the exposure; it counts as repainted after this long without
// drawing, and is waited for at most `repaintLimit`.
constexpr auto repaintQuiet = 100ms;
constexpr auto repaintLimit = 1000ms;

Failure xFailure(X11Connection::ErrorTrap& trap, const char* fallback) {
  trap.failed();  // syncs, so the error of the last request has arrived
  std::string text = trap.description();
  return Failure{"X11", 1, text.empty() ? fallback : text};
}

Failure own(const char* message) { return Failure{"X11", 1, message}; }

// Only 32-bit pixels with 8-bit red, green and blue are handed on; every
// TrueColor visual of depth 24 or 32 is of that kind.
bool readableFormat(const XImage* image, const Visual* visual) {
  return image->bits_per_pixel == 32 && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
         visual->blue_mask == 0xff;
}

bool serverByteOrderDiffers(const XImage* image) {
  bool serverLittle = image->byte_order == LSBFirst;
  return serverLittle != (std::endian::native == std::endian::little);
}

struct DamageMatch {
  int type;
  Damage damage;
};

Bool isDamageOf(Display*, XEvent* event, XPointer argument) {
  const auto* match = reinterpret_cast<const DamageMatch*>(argument);
  return event->type == match->type && reinterpret_cast<XDamageNotifyEvent*>(event)->damage == match->damage;
}

}  // namespace

WindowPixels::~WindowPixels() {
  if (!image_) return;
  if (shared_) image_->data = nullptr;  // the segment is not Xlib's to free
  XDestroyImage(image_);
}

Result<std::unique_ptr<WindowPixels>> WindowReader::read(Window window, const PixelAdmission& admit) {
  Display* display = connection_.display();
  if (!display) return own("The X display cannot be opened.");
  X11Connection::ErrorTrap trap(connection_);
  XWindowAttributes client{};
  // Each call here waits for its reply, so a failure's error has arrived
  // by the time the call returns; success needs no further check.
  if (!XGetWindowAttributes(display, window, &client)) return xFailure(trap, unreadable);
  if (client.map_state != IsViewable) return own(notShown);
  // Refused before anything is allocated, here or in the server.
  if (!admit(PixelSize{client.width, client.height})) return own("The window image is too large.");
  Window frame = topLevelOf(display, window);
  XWindowAttributes frameAttributes{};
  int frameX = 0;
  int frameY = 0;
  int rootX = 0;
  int rootY = 0;
  Window child = None;
  if (frame == None || !XGetWindowAttributes(display, frame, &frameAttributes) ||
      !XTranslateCoordinates(display, window, frame, 0, 0, &frameX, &frameY, &child) ||
      !XTranslateCoordinates(display, window, client.root, 0, 0, &rootX, &rootY, &child)) {
    return xFailure(trap, unreadable);
  }

  if (display != compositeDisplay_) {
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 2;
    compositeDisplay_ = display;
    redirected_.clear();  // a new connection: the server dropped the old one's redirections
    composite_ = XCompositeQueryExtension(display, &eventBase, &errorBase) &&
                 XCompositeQueryVersion(display, &major, &minor) && (major > 0 || minor >= 2);
  }
  Result<std::unique_ptr<WindowPixels>> pixels = own(unreadable);
  if (composite_) {
    auto pixmap = framePixmap(display, window, frame);
    if (!pixmap) return pixmap.failure();
    // The pixmap includes the frame's border; the client's origin is given
    // relative to the frame's inside.
    pixels = readArea(display, pixmap.value(), frameAttributes.visual, frameAttributes.depth,
                      frameX + frameAttributes.border_width, frameY + frameAttributes.border_width, client.width,
                      client.height);
    XFreePixmap(display, pixmap.value());
  } else {
    pixels = readOnScreenPart(display, window, client, rootX, rootY);
  }
  if (pixels) {
    pixels.value()->rootX = rootX;
    pixels.value()->rootY = rootY;
  }
  return pixels;
}

void WindowReader::releaseLargeSegment() {
  constexpr std::size_t largestKept = std::size_t{4096} * 4096 * 4;
  if (segment_.size() > largestKept) segment_.release();
}

void WindowReader::releaseRedirections(std::optional<Window> kept) {
  if (redirected_.empty()) return;
  Display* display = connection_.display();
  if (!display || display != compositeDisplay_) {
    redirected_.clear();  // the connection they belonged to has closed
    return;
  }
  X11Connection::ErrorTrap trap(connection_);
  std::erase_if(redirected_, [&](const Redirection& redirection) {
    if (kept && redirection.client == *kept) return false;
    // BadWindow for a frame that has gone since: nothing left to undo.
    XCompositeUnredirectWindow(display, redirection.frame, CompositeRedirectAutomatic);
    return true;
  });
  trap.failed();
}

Result<Pixmap> WindowReader::framePixmap(Display* display, Window client, Window frame) {
  {
    // Naming fails only for a frame nobody has redirected yet (a
    // compositing manager may have done so already).
    X11Connection::ErrorTrap trap(connection_);
    Pixmap pixmap = XCompositeNameWindowPixmap(display, frame);
    if (!trap.failed()) return pixmap;
  }
  if (auto redirected = redirect(display, client, frame); !redirected) return redirected.failure();
  X11Connection::ErrorTrap trap(connection_);
  Pixmap pixmap = XCompositeNameWindowPixmap(display, frame);
  if (trap.failed()) return xFailure(trap, unreadable);
  return pixmap;
}

Result<Done> WindowReader::redirect(Display* display, Window client, Window frame) {
  int damageEvent = 0;
  int damageError = 0;
  int major = 1;
  int minor = 1;
  bool damageAvailable = XDamageQueryExtension(display, &damageEvent, &damageError) &&
                         XDamageQueryVersion(display, &major, &minor);
  Damage damage = None;
  {
    X11Connection::ErrorTrap trap(connection_);
    if (damageAvailable) damage = XDamageCreate(display, frame, XDamageReportRawRectangles);
    // Automatic redirection keeps the window on screen as before; it stays
    // in place while the window is selected, so only the first capture of
    // a window waits for its repaint.
    XCompositeRedirectWindow(display, frame, CompositeRedirectAutomatic);
    if (trap.failed()) {
      std::string description = trap.description();
      if (damage != None) XDamageDestroy(display, damage);
      return Failure{"X11", 1, description.empty() ? unreadable : description};
    }
    redirected_.push_back(Redirection{client, frame});
  }
  if (damage == None) {
    // Without Damage there is no telling when the client has repainted.
    std::this_thread::sleep_for(repaintQuiet);
    return Done{};
  }
  waitForRepaint(display, damage, damageEvent + XDamageNotify);
  X11Connection::ErrorTrap trap(connection_);
  XDamageDestroy(display, damage);
  trap.failed();  // syncs, so every event of this damage object is queued
  DamageMatch match{damageEvent + XDamageNotify, damage};
  XEvent event;
  while (XCheckIfEvent(display, &event, isDamageOf, reinterpret_cast<XPointer>(&match))) {
  }
  return Done{};
}

void WindowReader::waitForRepaint(Display* display, unsigned long damage, int damageEvent) {
  DamageMatch match{damageEvent, damage};
  const auto start = Clock::now();
  auto lastDrawn = start;
  while (!connection_.lost()) {
    XEvent event;
    // Takes only this damage object's events; the rest of the queue is left for whoever waits on it.
    while (XCheckIfEvent(display, &event, isDamageOf, reinterpret_cast<XPointer>(&match))) lastDrawn = Clock::now();
    auto now = Clock::now();
    auto until = std::min(lastDrawn + repaintQuiet, start + repaintLimit);
    if (now >= until) return;
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
    poll(&descriptor, 1, static_cast<int>(left));
    XEventsQueued(display, QueuedAfterReading);
  }
}

bool WindowReader::readShared(WindowPixels& pixels, Drawable drawable, Visual* visual, int depth, int x, int y,
                              int width, int height) {
  Display* display = pixels.display_;
  if (!XShmQueryExtension(display)) return false;
  XShmSegmentInfo probe{};
  pixels.image_ = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &probe,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!pixels.image_) return false;
  XShmSegmentInfo* segment =
      segment_.reserve(connection_, display, static_cast<std::size_t>(pixels.image_->bytes_per_line) * height);
  if (!segment) return false;
  // The image records which segment it reads into.
  pixels.image_->obdata = reinterpret_cast<char*>(segment);
  pixels.image_->data = segment->shmaddr;
  pixels.shared_ = true;
  XShmGetImage(display, drawable, pixels.image_, x, y, AllPlanes);
  return true;
}

Result<std::unique_ptr<WindowPixels>> WindowReader::readArea(Display* display, Drawable drawable, Visual* visual,
                                                             int depth, int x, int y, int width, int height) {
  auto pixels = std::make_unique<WindowPixels>(display);
  bool shared = false;
  {
    X11Connection::ErrorTrap trap(connection_);
    shared = readShared(*pixels, drawable, visual, depth, x, y, width, height);
    if (shared && trap.failed()) {
      // Also a segment the server no longer knows (the connection was
      // opened again): it is given up, and a real fault shows again below.
      segment_.release();
      shared = false;
    }
  }
  if (!shared) {
    pixels = std::make_unique<WindowPixels>(display);
    X11Connection::ErrorTrap trap(connection_);
    pixels->image_ = XGetImage(display, drawable, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                               AllPlanes, ZPixmap);
    if (trap.failed() || !pixels->image_) return xFailure(trap, unreadable);
  }
  XImage* image = pixels->image_;
  if (!readableFormat(image, visual)) return own(unreadableFormat);
  pixels->view = PixelView{reinterpret_cast<std::uint32_t*>(image->data), width, height, image->bytes_per_line,
                           serverByteOrderDiffers(image)};
  return pixels;
}

Result<std::unique_ptr<WindowPixels>> WindowReader::readOnScreenPart(Display* display, Window window,
                                                                     const XWindowAttributes& attributes, int rootX,
                                                                     int rootY) {
  // A window can only be read where it lies on the screen.
  int left = std::max(rootX, 0);
  int top = std::max(rootY, 0);
  int right = std::min(rootX + attributes.width, WidthOfScreen(attributes.screen));
  int bottom = std::min(rootY + attributes.height, HeightOfScreen(attributes.screen));
  if (right <= left || bottom <= top) return own(notShown);
  auto part = readArea(display, window, attributes.visual, attributes.depth, left - rootX, top - rootY, right - left,
                       bottom - top);
  if (!part || (part.value()->view.width == attributes.width && part.value()->view.height == attributes.height)) {
    return part;
  }
  const PixelView& from = part.value()->view;
  auto whole = std::make_unique<WindowPixels>(display);
  whole->owned_.assign(static_cast<std::size_t>(attributes.width) * attributes.height, 0);
  whole->view = PixelView{whole->owned_.data(), attributes.width, attributes.height, attributes.width * 4,
                          from.swappedBytes};
  for (int row = 0; row < from.height; ++row) {
    std::memcpy(whole->owned_.data() + static_cast<std::size_t>(top - rootY + row) * attributes.width + (left - rootX),
                reinterpret_cast<const std::uint8_t*>(from.pixels) + static_cast<std::size_t>(row) * from.stride,
                static_cast<std::size_t>(from.width) * 4);
  }
  return Result<std::unique_ptr<WindowPixels>>(std::move(whole));
}

}  // namespace kilvra::windowcontrol
