/*
 * Reads window properties through XCB and Xlib and answers questions built on them. With XCB a
 * request and its reply are separate calls, so several requests can be on their way before the
 * first wait; takeProperty collects a reply, and bytesOf or cardinalsOf unpacks it, giving an
 * empty result for a null reply or another format. The window manager test chains two such reads,
 * the second on the window the first one names. The last two functions climb the window tree
 * parent by parent.
 */
#include "window-control/x11/properties.h"

#include <X11/Xlib-xcb.h>

namespace kilvra::windowcontrol {

xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      std::uint32_t length) {
  return xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, length);
}

// Sets `gone` on an error or a lost reply but never clears it, so the caller must start it at
// false. A property that is merely unset gives null with `gone` untouched.
Reply<xcb_get_property_reply_t> takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie, bool& gone) {
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &error));
  if (error || !reply) gone = true;
  std::free(error);
  if (reply && reply->type == XCB_NONE) reply.reset();
  return reply;
}

std::string bytesOf(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 8) return "";
  return std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
}

std::vector<std::uint32_t> cardinalsOf(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 32) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  // The length is in bytes whatever the format: 12 bytes make 3 values.
  return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(reply) / 4);
}

std::optional<unsigned long> readCardinal(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  std::optional<unsigned long> value;
  // Xlib hands over each 32-bit item as an unsigned long, 8 bytes wide on 64-bit Linux, so the
  // cast must not name a 32-bit type.
  if (data && format == 32 && count == 1) value = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return value;
}

// `limitWords` counts four-byte units: 256 reads at most 1024 bytes, and a longer value comes back
// cut.
std::optional<std::string> readBytes(Display* display, Window window, Atom property, Atom type, long limitWords) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, limitWords, False, type, &actual, &format, &count, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  std::optional<std::string> value;
  if (data && format == 8 && actual == type) value.emplace(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return value;
}

bool windowManagerRunning(X11Connection& connection, Display* display) {
  xcb_connection_t* c = XGetXCBConnection(display);
  const auto supportingCheck = static_cast<xcb_atom_t>(connection.atom("_NET_SUPPORTING_WM_CHECK"));
  bool unused = false;
  auto check =
      cardinalsOf(takeProperty(c, askProperty(c, DefaultRootWindow(display), supportingCheck, 1), unused).get());
  // The root property can outlive the manager that set it, so the window it names must still exist
  // and name itself.
  return managerCheckHolds(c, askManagerCheck(c, check, supportingCheck), check);
}

std::optional<xcb_get_property_cookie_t> askManagerCheck(xcb_connection_t* c, const std::vector<std::uint32_t>& check,
                                                         xcb_atom_t supportingCheck) {
  // An absent or zero window id sends no request, which managerCheckHolds takes as no manager.
  if (check.empty() || check.front() == XCB_NONE) return std::nullopt;
  return askProperty(c, check.front(), supportingCheck, 1);
}

bool managerCheckHolds(xcb_connection_t* c, std::optional<xcb_get_property_cookie_t> cookie,
                       const std::vector<std::uint32_t>& check) {
  if (!cookie) return false;
  bool gone = false;
  auto self = cardinalsOf(takeProperty(c, *cookie, gone).get());
  return !gone && !self.empty() && self.front() == check.front();
}

Window topLevelOf(Display* display, Window window) {
  Window current = window;
  // Bounds the climb: past 64 levels the answer is None. The root has no parent and comes back as
  // it is.
  for (int depth = 0; depth < 64; ++depth) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, current, &root, &parent, &children, &count)) return None;
    if (children) XFree(children);
    if (parent == None || parent == root) return current;
    current = parent;
  }
  return None;
}

Window clientWindowOf(X11Connection& connection, Display* display, Window window) {
  X11Connection::ErrorTrap trap(connection);
  const Window root = DefaultRootWindow(display);
  const Atom wmState = connection.atom("WM_STATE");
  // Walk up to the client window that carries WM_STATE, or else the top level.
  while (window != None && window != PointerRoot && window != root) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A length of zero fetches no data; the type alone tells whether the property exists.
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
  // A failure the trap caught voids whatever the walk found; PointerRoot and the root are no
  // client windows.
  if (trap.failed() || window == PointerRoot || window == root) return None;
  return window;
}

}  // namespace kilvra::windowcontrol
