#include "window-control/x11/connection.h"

#include <X11/extensions/Xext.h>

namespace kilvra::windowcontrol {

namespace {

// The trap that receives protocol errors now; X errors arrive through a
// process-wide handler and all X requests are made on the main thread.
X11Connection::ErrorTrap* currentTrap = nullptr;
struct Caught {
  bool any = false;
  unsigned char code = 0;
  Display* display = nullptr;
};
Caught caught;

}  // namespace

X11Connection::X11Connection() {
  XSetErrorHandler(&X11Connection::onError);
  XSetIOErrorHandler(&X11Connection::onIoError);
  XSetExtensionErrorHandler(&X11Connection::onMissingExtension);
}

X11Connection::~X11Connection() {
  if (display_ && !lost_) XCloseDisplay(display_);
}

int X11Connection::onError(Display* display, XErrorEvent* event) {
  // Errors outside a trap are dropped: they belong to requests whose outcome
  // nobody waits for, and must never reach standard error.
  if (!caught.any) {
    caught.any = true;
    caught.code = event->error_code;
    caught.display = display;
  }
  return 0;
}

int X11Connection::onIoError(Display*) { return 0; }

// libXext reports a call into an extension the server lacks on standard
// error; callers check for the extension themselves.
int X11Connection::onMissingExtension(Display*, const char*, const char*) { return 0; }

void X11Connection::onIoErrorExit(Display*, void* self) {
  // Returning (instead of exiting) leaves the display marked broken; every
  // later call on it fails at once and display() opens a new one.
  static_cast<X11Connection*>(self)->lost_ = true;
}

Display* X11Connection::display() {
  if (display_ && lost_) {
    // The broken display is abandoned rather than closed: closing it would
    // talk to a server that is gone.
    display_ = nullptr;
    atoms_.clear();
  }
  if (!display_) {
    lost_ = false;
    display_ = XOpenDisplay(nullptr);
    if (display_) XSetIOErrorExitHandler(display_, &X11Connection::onIoErrorExit, this);
  }
  return display_;
}

void X11Connection::drainEvents() {
  if (!display_ || lost_) return;
  while (XPending(display_) > 0 && !lost_) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
  }
}

Atom X11Connection::atom(const char* name) {
  auto found = atoms_.find(name);
  if (found != atoms_.end()) return found->second;
  Display* d = display();
  if (!d) return None;
  Atom value = XInternAtom(d, name, False);
  if (!lost_) atoms_[name] = value;
  return value;
}

X11Connection::ErrorTrap::ErrorTrap(X11Connection& connection) : connection_(connection), outer_(currentTrap) {
  // The errors of earlier requests belong to the trap around this one (if
  // any), which gets them back when this one ends.
  if (connection_.display_ && !connection_.lost_) XSync(connection_.display_, False);
  outerCaught_ = caught.any;
  outerCode_ = caught.code;
  caught = Caught{};
  currentTrap = this;
}

X11Connection::ErrorTrap::~ErrorTrap() {
  if (connection_.display_ && !connection_.lost_) XSync(connection_.display_, False);
  currentTrap = outer_;
  // The errors caught here were this trap's to report.
  caught = Caught{};
  if (outer_ && outerCaught_) {
    caught.any = true;
    caught.code = outerCode_;
    caught.display = connection_.display_;
  }
}

bool X11Connection::ErrorTrap::failed() {
  if (connection_.display_ && !connection_.lost_) XSync(connection_.display_, False);
  return caught.any || connection_.lost_ || !connection_.display_;
}

std::string X11Connection::ErrorTrap::description() {
  if (connection_.lost_ || !connection_.display_) return "The connection to the X display was lost.";
  if (!caught.any) return "";
  char text[256] = {0};
  XGetErrorText(connection_.display_, caught.code, text, sizeof text);
  return text;
}

}  // namespace kilvra::windowcontrol
