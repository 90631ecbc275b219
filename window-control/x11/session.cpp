#include "window-control/x11/session.h"

#include "window-control/linux/lock_state.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <xcb/xcb.h>

namespace kilvra::windowcontrol {

namespace {

// Whether the X screen saver is on; nothing when the server has no
// MIT-SCREEN-SAVER extension or the connection broke while asking.
std::optional<bool> screenSaverActive(X11Connection& connection, Display* display) {
  int eventBase = 0;
  int errorBase = 0;
  if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase) || connection.lost()) return std::nullopt;
  XScreenSaverInfo info{};
  if (!XScreenSaverQueryInfo(display, DefaultRootWindow(display), &info) || connection.lost()) return std::nullopt;
  return info.state == ScreenSaverOn;
}

}  // namespace

// Linux has no version gate of its own: report one that passes both.
SystemVersion X11Session::systemVersion() { return {14, 0, 0}; }

std::int32_t X11Session::ownProcessId() { return static_cast<std::int32_t>(getpid()); }

bool X11Session::screenCaptureGranted() { return rootReadable(nullptr); }

ScreenAccess X11Session::screenAccess() {
  std::optional<std::optional<bool>> saver;
  ScreenAccess access;
  access.captureGranted = rootReadable(&saver);
  if (!access.captureGranted) return access;
  if (!connection_.display()) return access;
  access.locked = lockedWith(saver ? *saver : screenSaverActive(connection_, connection_.display()));
  return access;
}

bool X11Session::rootReadable(std::optional<std::optional<bool>>* saver) {
  Display* display = connection_.display();
  if (!display) return false;
  // Reading one pixel of the root proves that the server lets this client
  // read what is on screen (an untrusted client is refused). Through xcb the
  // refusal comes back with the reply, so this takes one round trip instead
  // of the four of an Xlib error trap, and "list" asks it every time.
  xcb_connection_t* c = XGetXCBConnection(display);
  auto pixelCookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, DefaultRootWindow(display), 0, 0, 1, 1, ~0u);
  // The screen saver's query goes out right behind the pixel's, so both are
  // answered in one round trip; but Xlib must not be asked anything once the
  // connection is known to be broken.
  if (saver && xcb_flush(c) > 0 && !xcb_connection_has_error(c)) {
    *saver = screenSaverActive(connection_, display);
  }
  xcb_generic_error_t* error = nullptr;
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> pixel(xcb_get_image_reply(c, pixelCookie, &error),
                                                                     &std::free);
  bool readable = pixel && !error;
  std::free(error);
  if (xcb_connection_has_error(c)) {
    // Let Xlib notice the broken connection so the next use opens a new one.
    // Asking for queued events does that without sending a request, which
    // Xlib would refuse with a line on standard error.
    XEventsQueued(display, QueuedAfterReading);
    return false;
  }
  return readable;
}

bool X11Session::accessibilityGranted() {
  Display* display = connection_.display();
  if (!display) return false;
  int opcode = 0;
  int eventBase = 0;
  int errorBase = 0;
  bool present = XQueryExtension(display, "XTEST", &opcode, &eventBase, &errorBase);
  // After a lost connection Xlib's answers are not to be trusted.
  return present && !connection_.lost();
}

std::optional<bool> X11Session::locked() {
  Display* display = connection_.display();
  if (!display) return std::nullopt;
  return lockedWith(screenSaverActive(connection_, display));
}

std::optional<bool> X11Session::lockedWith(std::optional<bool> saver) {
  if (connection_.lost()) return std::nullopt;
  return lockedBy(logindLockedHint(), saver);
}

}  // namespace kilvra::windowcontrol
