#pragma once

// Top-level test windows made over the test's own X connection.
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/xvfb.h"

// Last: Xlib's macros (None, Status, ...) clash with names in other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kilvra::testing {

// Top-level windows of exact sizes and properties, made by the test itself
// over its own connection so that each property is known to be there or not.
class TestClient {
 public:
  explicit TestClient(const XvfbDisplay& display) : TestClient(display.name()) {}
  // A client of the display named `name` ("localhost:N" connects over TCP).
  explicit TestClient(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
    if (!display_) throw std::runtime_error("cannot open " + name);
  }
  ~TestClient() { XCloseDisplay(display_); }

  struct WindowRecipe {
    std::string title;       // as _NET_WM_NAME (UTF-8)
    int width = 300;
    int height = 200;
    bool pid = true;         // _NET_WM_PID of the test process
    std::string latin1Name;  // WM_NAME only, as ISO 8859-1, instead of _NET_WM_NAME
    std::string type;        // _NET_WM_WINDOW_TYPE_... suffix, none when empty
    long claimedPid = 0;     // _NET_WM_PID written instead of the test process's own
    int x = 0;
    int y = 0;
    bool above = false;      // _NET_WM_STATE_ABOVE: kept above ordinary windows

    WindowRecipe& size(int w, int h) { width = w, height = h; return *this; }
    WindowRecipe& withoutPid() { pid = false; return *this; }
    WindowRecipe& ofType(std::string name) { type = std::move(name); return *this; }
    WindowRecipe& claimingPid(long other) { claimedPid = other; return *this; }
    WindowRecipe& at(int left, int top) { x = left, y = top; return *this; }
    WindowRecipe& alwaysOnTop() { above = true; return *this; }
  };
  static WindowRecipe titled(std::string title) { WindowRecipe recipe; recipe.title = std::move(title); return recipe; }
  static WindowRecipe latin1(std::string name) { WindowRecipe recipe; recipe.latin1Name = std::move(name); return recipe; }

  Window create(const WindowRecipe& recipe) {
    Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), recipe.x, recipe.y, recipe.width,
                                   recipe.height, 0, 0, 0xFFFFFF);
    // Every button event on the window is kept for buttonEvents().
    XSelectInput(display_, w, ButtonPressMask | ButtonReleaseMask);
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PSize | PMinSize | PMaxSize | USPosition;
    hints->x = recipe.x;
    hints->y = recipe.y;
    hints->width = hints->min_width = hints->max_width = recipe.width;
    hints->height = hints->min_height = hints->max_height = recipe.height;
    XClassHint classHint{const_cast<char*>("catalogue"), const_cast<char*>("CatalogueTest")};
    // XSetWMProperties also sets WM_CLIENT_MACHINE to this host.
    XSetWMProperties(display_, w, nullptr, nullptr, nullptr, 0, hints, nullptr, &classHint);
    XFree(hints);
    if (!recipe.latin1Name.empty()) {
      XChangeProperty(display_, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(recipe.latin1Name.data()), int(recipe.latin1Name.size()));
    } else {
      XChangeProperty(display_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(recipe.title.data()), int(recipe.title.size()));
    }
    if (recipe.pid) {
      long pid = recipe.claimedPid ? recipe.claimedPid : getpid();
      XChangeProperty(display_, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&pid), 1);
    }
    if (!recipe.type.empty()) {
      long type = long(atom(("_NET_WM_WINDOW_TYPE_" + recipe.type).c_str()));
      XChangeProperty(display_, w, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&type), 1);
    }
    if (recipe.above) {
      long state = long(atom("_NET_WM_STATE_ABOVE"));
      XChangeProperty(display_, w, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&state), 1);
    }
    XMapWindow(display_, w);
    XFlush(display_);
    return w;
  }

  struct Area {
    int x = 0, y = 0, width = 0, height = 0;
  };
  // The window's client area in root coordinates.
  Area area(Window w) {
    Window root, child;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(display_, w, &root, &x, &y, &width, &height, &border, &depth);
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return Area{x, y, int(width), int(height)};
  }

  // The button presses and releases the window has received so far, in order.
  std::vector<XButtonEvent> buttonEvents(Window w) {
    XSync(display_, False);
    XEvent event;
    while (XCheckWindowEvent(display_, w, ButtonPressMask | ButtonReleaseMask, &event)) {
      received_.push_back(event.xbutton);
    }
    std::vector<XButtonEvent> events;
    for (const auto& button : received_) {
      if (button.window == w) events.push_back(button);
    }
    return events;
  }

  void destroy(Window w) {
    XDestroyWindow(display_, w);
    XSync(display_, False);
  }

  // Managed by the window manager and, as asked, viewable or not.
  bool managed(Window w, bool viewable) {
    bool listed = false;
    for (unsigned long client : cardinals(DefaultRootWindow(display_), "_NET_CLIENT_LIST")) listed |= client == w;
    XWindowAttributes attributes;
    if (!listed || !XGetWindowAttributes(display_, w, &attributes)) return false;
    return (attributes.map_state == IsViewable) == viewable;
  }

  std::vector<unsigned long> cardinals(Window w, const char* name) {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display_, w, atom(name), 0, 4096, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success && data && format == 32) {
      auto* longs = reinterpret_cast<unsigned long*>(data);
      values.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return values;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }
  Display* display_;
  std::vector<XButtonEvent> received_;
};

}  // namespace kilvra::testing
