#include "window-control/x11/input.h"

#include "window-control/x11/properties.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

namespace kilvra::windowcontrol {

namespace {

using Clock = std::chrono::steady_clock;

// The window manager answers activation asynchronously; this long at most
// is waited for the window to hold the focus.
constexpr std::chrono::milliseconds activationDeadline{500};
constexpr std::chrono::milliseconds pollInterval{2};

// Spare keycode bindings not pressed for this long are put back.
constexpr std::chrono::milliseconds idleBindingLifetime{1000};

// Pixels of scroll amount per wheel notch.
constexpr std::int32_t pixelsPerNotch = 40;

// The keysym each named key presses.
KeySym keysymOf(NamedKey key) {
  switch (key) {
    case NamedKey::enter: return XK_Return;
    case NamedKey::tab: return XK_Tab;
    case NamedKey::escape: return XK_Escape;
    case NamedKey::backspace: return XK_BackSpace;
    case NamedKey::forwardDelete: return XK_Delete;
    case NamedKey::arrowLeft: return XK_Left;
    case NamedKey::arrowRight: return XK_Right;
    case NamedKey::arrowDown: return XK_Down;
    case NamedKey::arrowUp: return XK_Up;
    case NamedKey::home: return XK_Home;
    case NamedKey::end: return XK_End;
    case NamedKey::pageUp: return XK_Prior;
    case NamedKey::pageDown: return XK_Next;
    case NamedKey::c: return XK_c;
    case NamedKey::d: return XK_d;
    case NamedKey::z: return XK_z;
    case NamedKey::a: return XK_a;
  }
  return NoSymbol;
}

// The modifiers and the keys held for them, in the order they are pressed.
constexpr std::pair<Modifier, KeySym> modifierKeys[] = {
    {Modifier::control, XK_Control_L}, {Modifier::shift, XK_Shift_L}, {Modifier::option, XK_Alt_L},
    {Modifier::command, XK_Super_L}};

}  // namespace

X11Input::X11Input(X11Connection& connection, X11Catalogue& catalogue)
    : connection_(connection), catalogue_(catalogue), keyboard_(connection) {}

X11Input::~X11Input() {
  if (helper_ != None && helperDisplay_ == connection_.display() && !connection_.lost()) {
    X11Connection::ErrorTrap trap(connection_);
    XDestroyWindow(helperDisplay_, helper_);
  }
}

bool X11Input::activate(std::int32_t pid) {
  // The application is brought forward with its window by raise(); here it
  // only has to be running.
  return connection_.display() && pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

bool X11Input::raise(const AccessibleWindow& accessible) {
  Display* display = connection_.display();
  if (!display) return false;
  const auto window = static_cast<Window>(accessible.element);
  if (focusedClient(display) == window && (!windowManaged(display) || activeWindow(display) == window)) return true;
  {
    X11Connection::ErrorTrap trap(connection_);
    if (windowManaged(display)) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = connection_.atom("_NET_ACTIVE_WINDOW");
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;  // a request from a pager: the user asked for it
      event.xclient.data.l[1] = static_cast<long>(serverTime(display));
      event.xclient.data.l[2] = static_cast<long>(activeWindow(display));
      XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
      XRaiseWindow(display, window);
    } else {
      XRaiseWindow(display, window);
      XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }
    // BadWindow: it closed in the meantime.
    if (trap.failed()) return false;
  }
  return waitUntilFocused(display, window);
}

void X11Input::setFocusedWindow(std::int32_t, const AccessibleWindow& accessible) {
  Display* display = connection_.display();
  if (!display || focusedClient(display) == static_cast<Window>(accessible.element)) return;
  raise(accessible);
}

std::optional<std::uint64_t> X11Input::focusedWindow(std::int32_t pid) {
  Display* display = connection_.display();
  if (!display) return std::nullopt;
  // Every input request checks the focus before its first stroke: a good
  // moment to undo old bindings.
  keyboard_.restoreIdle(idleBindingLifetime);
  Window client = focusedClient(display);
  if (client == None || pidOf(display, client) != pid) return std::nullopt;
  return client;
}

Delivery X11Input::deliverKeys(std::int32_t pid, std::uint64_t window, const KeyStroke& stroke) {
  if (!keyboard_.available()) return Delivery::unavailable;
  Display* display = connection_.display();
  if (!display) return Delivery::failed;
  const auto target = static_cast<Window>(window);
  auto focused = [&] {
    Window client = focusedClient(display);
    return client != None && client == target && pidOf(display, client) == pid;
  };
  // The whole stroke goes out at once, modifiers released with it, so no key
  // is ever left held.
  if (!stroke.key) return keyboard_.type(stroke.text, focused);
  std::vector<KeySym> modifiers;
  for (const auto& [modifier, keysym] : modifierKeys) {
    if (stroke.modifiers.contains(modifier)) modifiers.push_back(keysym);
  }
  return keyboard_.stroke(keysymOf(*stroke.key), modifiers, focused);
}

Delivery X11Input::deliverClick(std::int32_t, std::uint64_t window, WindowPoint point) {
  // Press and release go out together, so no button is ever left held.
  return pointerAt(static_cast<Window>(window), point, [](Display* display) {
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
  });
}

Delivery X11Input::deliverScroll(std::int32_t, std::uint64_t window, WindowPoint point, std::int32_t delta) {
  Display* display = connection_.display();
  if (!display || !xtest(display)) return Delivery::unavailable;
  if (delta == 0) return Delivery::delivered;
  const std::int64_t amount = std::llabs(static_cast<std::int64_t>(delta));
  const std::int64_t notches = std::max<std::int64_t>(1, (amount + pixelsPerNotch / 2) / pixelsPerNotch);
  const unsigned button = delta > 0 ? 4 : 5;
  return pointerAt(static_cast<Window>(window), point, [&](Display* display) {
    for (std::int64_t i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(display, button, True, CurrentTime);
      XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
  });
}

template <class Buttons>
Delivery X11Input::pointerAt(Window window, WindowPoint point, Buttons buttons) {
  Display* display = connection_.display();
  if (!display || !xtest(display)) return Delivery::unavailable;
  const int localX = static_cast<int>(std::floor(point.local.x));
  const int localY = static_cast<int>(std::floor(point.local.y));
  bool uncovered = false;
  {
    X11Connection::ErrorTrap trap(connection_);
    // Nothing else can map, move or restack a window between the check and
    // the events: XTest input is handled at once, while the grab lasts.
    XGrabServer(display);
    // The window's origin on the root is read under the grab, so the point
    // lands where the window is now.
    int x = 0;
    int y = 0;
    Window child = None;
    uncovered = window != None &&
                XTranslateCoordinates(display, window, DefaultRootWindow(display), localX, localY, &x, &y, &child) &&
                shows(display, window, x, y);
    if (uncovered) {
      XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
      buttons(display);
    }
    XUngrabServer(display);
    if (trap.failed()) return uncovered ? Delivery::failed : Delivery::heldBack;
  }
  return uncovered ? Delivery::delivered : Delivery::heldBack;
}

// Whether the point (root coordinates) falls in `client` or one of its
// subwindows, walking down from the root the way the server picks the
// window under the pointer: stacking order, mapped windows, shapes.
bool X11Input::shows(Display* display, Window client, int x, int y) {
  const Window root = DefaultRootWindow(display);
  if (x < 0 || y < 0 || x >= DisplayWidth(display, DefaultScreen(display)) ||
      y >= DisplayHeight(display, DefaultScreen(display))) {
    return false;
  }
  Window current = root;
  for (int depth = 0; depth < 64; ++depth) {
    if (current == client) return true;
    int localX = 0;
    int localY = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, root, current, x, y, &localX, &localY, &child) || child == None) return false;
    current = child;
  }
  return false;
}

bool X11Input::xtest(Display* display) {
  int event, error, major, minor;
  return XTestQueryExtension(display, &event, &error, &major, &minor);
}

bool X11Input::windowManaged(Display* display) { return windowManagerRunning(connection_, display); }

Window X11Input::activeWindow(Display* display) {
  X11Connection::ErrorTrap trap(connection_);
  auto active = readCardinal(display, DefaultRootWindow(display), connection_.atom("_NET_ACTIVE_WINDOW"));
  if (trap.failed() || !active) return None;
  return static_cast<Window>(*active);
}

Window X11Input::focusedClient(Display* display) {
  Window focus = None;
  {
    X11Connection::ErrorTrap trap(connection_);
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (trap.failed()) return None;
  }
  return clientWindowOf(connection_, display, focus);
}

bool X11Input::waitUntilFocused(Display* display, Window window) {
  const bool managed = windowManaged(display);
  const auto deadline = Clock::now() + activationDeadline;
  for (;;) {
    if (focusedClient(display) == window && (!managed || activeWindow(display) == window)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pollInterval);
  }
}

std::optional<std::int32_t> X11Input::pidOf(Display*, Window window) {
  // The same owner as the window list names, so the proof of one holds for the other.
  return catalogue_.ownerOf(window);
}

Time X11Input::serverTime(Display* display) {
  // A zero-length append to a property of our own window is answered with a
  // PropertyNotify that carries the server's current time.
  if (helperDisplay_ != display) {
    helperDisplay_ = display;
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    helper_ = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, CWEventMask, &attributes);
  }
  const Atom stamp = connection_.atom("_KILVRA_TIMESTAMP");
  XChangeProperty(display, helper_, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XSync(display, False);
  XEvent event;
  const auto deadline = Clock::now() + activationDeadline;
  while (Clock::now() < deadline) {
    while (XCheckTypedWindowEvent(display, helper_, PropertyNotify, &event)) {
      if (event.xproperty.atom == stamp) return event.xproperty.time;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    XSync(display, False);
  }
  return CurrentTime;
}

}  // namespace kilvra::windowcontrol
