#pragma once

#include "window-control/x11/connection.h"

#include <X11/Xlib.h>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace kilvra::windowcontrol {

// The reads of window properties and of the window tree that the X11
// services share: single reads through Xlib, and through xcb the asking and
// taking apart of many windows' properties at once, where one round trip per
// window would cost too much. Atoms come from X11Connection::atom. Errors
// are caught by the caller's ErrorTrap or one of their own; a window that
// has gone reads as nothing.

// The most 32-bit units of a title or class read.
inline constexpr std::uint32_t propertyTextLimit = 1 << 12;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// An xcb reply, freed with it.
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      std::uint32_t length = propertyTextLimit);
// A property's reply; nothing when the property is unset. `gone` is set
// when the window no longer exists (or the connection broke).
Reply<xcb_get_property_reply_t> takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie, bool& gone);
// The bytes of an 8-bit property; "" for another shape.
std::string bytesOf(const xcb_get_property_reply_t* reply);
// The values of a 32-bit property; none for another shape.
std::vector<std::uint32_t> cardinalsOf(const xcb_get_property_reply_t* reply);

// A 32-bit property holding one value (CARDINAL, WINDOW); nothing when it
// is absent or of another shape.
std::optional<unsigned long> readCardinal(Display* display, Window window, Atom property);

// An 8-bit property of `type` holding at most `limitWords` 32-bit units;
// nothing when it is absent or of another shape.
std::optional<std::string> readBytes(Display* display, Window window, Atom property, Atom type, long limitWords);

// Whether a window manager is running: the root names a check window that
// names itself (a manager that has gone may leave the root's entry behind).
bool windowManagerRunning(X11Connection& connection, Display* display);

// The same proof in two halves, for a caller that asks for it together with
// other properties in one round trip: `check` is the root's
// _NET_SUPPORTING_WM_CHECK as read; nothing is asked when it names no window.
std::optional<xcb_get_property_cookie_t> askManagerCheck(xcb_connection_t* c, const std::vector<std::uint32_t>& check,
                                                         xcb_atom_t supportingCheck);
bool managerCheckHolds(xcb_connection_t* c, std::optional<xcb_get_property_cookie_t> cookie,
                       const std::vector<std::uint32_t>& check);

// The child of the root that holds `window` (the window manager's frame, or
// the window itself when nothing reparented it); None when it has gone.
Window topLevelOf(Display* display, Window window);

// The client window at or above `window`: the first that carries WM_STATE,
// or else the top level; None for the root, PointerRoot or a window gone.
Window clientWindowOf(X11Connection& connection, Display* display, Window window);

}  // namespace kilvra::windowcontrol
