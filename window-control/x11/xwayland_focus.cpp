/*
 * Asks the X server for the input focus and climbs from that window through its parents until it
 * meets the wanted one or has checked a top-level window. One connection serves successive calls
 * and is replaced once it has failed.
 */
#include "window-control/x11/xwayland_focus.h"

#include <cstdlib>
#include <xcb/xcb.h>

namespace kilvra::windowcontrol::wlroots {

XwaylandFocus::~XwaylandFocus() {
  if (connection_) xcb_disconnect(connection_);
}

bool XwaylandFocus::connect() {
  if (connection_ && !xcb_connection_has_error(connection_)) return true;
  if (connection_) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
  }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  connection_ = xcb_connect(nullptr, nullptr);
  // xcb_connect returns an object even on failure; the next connect() or the destructor frees it.
  return !xcb_connection_has_error(connection_);
}

bool XwaylandFocus::focusedOn(std::uint32_t window) {
  if (!connect()) return true;
  xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
  // Without a reply, only a server that cannot be reached again gives true; a working connection
  // counts as not focused.
  if (!focus) return !connect();
  xcb_window_t at = focus->focus;
  free(focus);
  // The focus may rest on a window inside the client's top-level one.
  for (int depth = 0; depth < 64 && at != XCB_WINDOW_NONE && at != XCB_INPUT_FOCUS_POINTER_ROOT; ++depth) {
    if (at == window) return true;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, at), nullptr);
    if (!tree) return false;
    const xcb_window_t parent = tree->parent;
    const bool top = parent == tree->root;
    free(tree);
    if (top) return false;
    at = parent;
  }
  return false;
}

}  // namespace kilvra::windowcontrol::wlroots
