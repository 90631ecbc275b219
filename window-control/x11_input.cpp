#include "window-control/x11_input.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

namespace kilvra::wc {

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

// The virtual key codes of the key table and the keysyms they stand for.
constexpr std::pair<std::uint16_t, KeySym> namedKeys[] = {
    {36, XK_Return}, {48, XK_Tab},   {53, XK_Escape}, {51, XK_BackSpace}, {117, XK_Delete}, {123, XK_Left},
    {124, XK_Right}, {125, XK_Down}, {126, XK_Up},    {115, XK_Home},     {119, XK_End},    {116, XK_Prior},
    {121, XK_Next},  {8, XK_c},      {2, XK_d},       {6, XK_z},          {0, XK_a},
};

// Modifier flags and the keys held for them, in the order they are pressed.
constexpr std::pair<std::uint64_t, KeySym> modifierKeys[] = {
    {0x40000, XK_Control_L}, {0x20000, XK_Shift_L}, {0x80000, XK_Alt_L}, {0x100000, XK_Super_L}};

std::optional<KeySym> keysymOfKey(std::uint16_t virtualKey) {
  for (const auto& [code, keysym] : namedKeys) {
    if (code == virtualKey) return keysym;
  }
  return std::nullopt;
}

std::u32string scalarsOf(const std::u16string& units) {
  std::u32string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out.push_back(0xFFFD);  // a lone surrogate cannot be typed
    } else {
      out.push_back(unit);
    }
  }
  return out;
}

std::optional<unsigned long> cardinal(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  std::optional<unsigned long> value;
  if (data && format == 32 && count == 1) value = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return value;
}

}  // namespace

X11Input::X11Input(X11Connection& connection, X11Catalogue& catalogue)
    : connection_(connection), catalogue_(catalogue), keyboard_(connection) {}

X11Input::~X11Input() {
  if (helper_ != None && helperDisplay_ == connection_.display() && !connection_.lost()) {
    X11Connection::ErrorTrap trap(connection_);
    XDestroyWindow(helperDisplay_, helper_);
  }
}

std::optional<std::vector<AccessibleWindow>> X11Input::accessibleWindows(std::int32_t pid) {
  if (!connection_.display()) return std::nullopt;
  // Every input request starts here: a good moment to undo old bindings.
  keyboard_.restoreIdle(idleBindingLifetime);
  std::vector<AccessibleWindow> windows;
  for (const auto& window : catalogue_.managedWindowsOf(pid)) {
    windows.push_back(AccessibleWindow{window.windowId, Point{window.frame.x, window.frame.y},
                                       Point{window.frame.width, window.frame.height}, window.title});
  }
  return windows;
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
  if (focusedClient(display) == window && (!windowManaged(display) || activeWindow(display) == window)) {
    target_ = window;
    return true;
  }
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
  if (!waitUntilFocused(display, window)) return false;
  target_ = window;
  return true;
}

void X11Input::setFocusedWindow(std::int32_t, const AccessibleWindow& accessible) {
  Display* display = connection_.display();
  if (!display || focusedClient(display) == static_cast<Window>(accessible.element)) return;
  raise(accessible);
}

std::optional<std::uint64_t> X11Input::focusedWindow(std::int32_t pid) {
  Display* display = connection_.display();
  if (!display) return std::nullopt;
  Window client = focusedClient(display);
  if (client == None || pidOf(display, client) != pid) return std::nullopt;
  return client;
}

std::optional<KeyboardEvent> X11Input::createKeyboardEvent(std::uint16_t virtualKey, bool keyDown) {
  if (!keysymOfKey(virtualKey) || !keyboard_.available()) return std::nullopt;
  KeyboardEvent event;
  event.virtualKey = virtualKey;
  event.keyDown = keyDown;
  return event;
}

std::optional<PointerEvent> X11Input::createPointerEvent(bool buttonDown, Point location) {
  Display* display = connection_.display();
  if (!display || !xtest(display)) return std::nullopt;
  return PointerEvent{buttonDown, location};
}

std::optional<ScrollEvent> X11Input::createScrollEvent(std::int32_t delta) {
  Display* display = connection_.display();
  if (!display || !xtest(display)) return std::nullopt;
  return ScrollEvent{delta, {}};
}

Delivery X11Input::post(std::int32_t pid, const KeyboardEvent& event) {
  // The whole stroke goes out with the key-down, modifiers released with it,
  // so no key is ever left held; the key-up has nothing left to do.
  if (!event.keyDown) return Delivery::delivered;
  Display* display = connection_.display();
  if (!display) return Delivery::failed;
  const Window target = target_;
  auto focused = [&] {
    Window client = focusedClient(display);
    return client != None && client == target && pidOf(display, client) == pid;
  };
  if (!event.text.empty()) return keyboard_.type(scalarsOf(event.text), focused);
  std::vector<KeySym> modifiers;
  for (const auto& [flag, keysym] : modifierKeys) {
    if (event.flags & flag) modifiers.push_back(keysym);
  }
  return keyboard_.stroke(*keysymOfKey(event.virtualKey), modifiers, focused);
}

Delivery X11Input::post(std::int32_t, const PointerEvent& event) {
  // The whole click goes out with the press, so no button is ever left
  // held; the release has nothing left to do.
  if (!event.buttonDown) return Delivery::delivered;
  return pointerAt(event.location, [](Display* display) {
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
  });
}

Delivery X11Input::post(std::int32_t, const ScrollEvent& event) {
  if (event.delta == 0) return Delivery::delivered;
  const std::int64_t amount = std::llabs(static_cast<std::int64_t>(event.delta));
  const std::int64_t notches = std::max<std::int64_t>(1, (amount + pixelsPerNotch / 2) / pixelsPerNotch);
  const unsigned button = event.delta > 0 ? 4 : 5;
  return pointerAt(event.location, [&](Display* display) {
    for (std::int64_t i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(display, button, True, CurrentTime);
      XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
  });
}

template <class Buttons>
Delivery X11Input::pointerAt(Point location, Buttons buttons) {
  Display* display = connection_.display();
  if (!display || !xtest(display)) return Delivery::failed;
  const int x = static_cast<int>(std::floor(location.x));
  const int y = static_cast<int>(std::floor(location.y));
  bool uncovered = false;
  {
    X11Connection::ErrorTrap trap(connection_);
    // Nothing else can map, move or restack a window between the check and
    // the events: XTest input is handled at once, while the grab lasts.
    XGrabServer(display);
    uncovered = target_ != None && shows(display, target_, x, y);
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

bool X11Input::windowManaged(Display* display) {
  X11Connection::ErrorTrap trap(connection_);
  Window root = DefaultRootWindow(display);
  auto check = cardinal(display, root, connection_.atom("_NET_SUPPORTING_WM_CHECK"));
  if (!check || *check == None) return false;
  auto self = cardinal(display, static_cast<Window>(*check), connection_.atom("_NET_SUPPORTING_WM_CHECK"));
  return !trap.failed() && self == check;
}

Window X11Input::activeWindow(Display* display) {
  X11Connection::ErrorTrap trap(connection_);
  auto active = cardinal(display, DefaultRootWindow(display), connection_.atom("_NET_ACTIVE_WINDOW"));
  if (trap.failed() || !active) return None;
  return static_cast<Window>(*active);
}

Window X11Input::focusedClient(Display* display) {
  X11Connection::ErrorTrap trap(connection_);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  const Window root = DefaultRootWindow(display);
  const Atom wmState = connection_.atom("WM_STATE");
  Window window = focus;
  // Walk up to the client window that carries WM_STATE, or else the top level.
  while (window != None && window != PointerRoot && window != root) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, wmState, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success) {
      if (data) XFree(data);
      if (type != None) break;
    }
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned int childCount = 0;
    if (!XQueryTree(display, window, &rootReturn, &parent, &children, &childCount)) return None;
    if (children) XFree(children);
    if (parent == root || parent == None) break;
    window = parent;
  }
  if (trap.failed() || window == PointerRoot || window == root) return None;
  return window;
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

}  // namespace kilvra::wc
