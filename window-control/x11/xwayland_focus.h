#pragma once

#include <cstdint>

struct xcb_connection_t;

namespace kilvra::windowcontrol::wlroots {

// The X input focus of XWayland, which sway sets over its own X connection
// while key events reach XWayland over Wayland: the two are not ordered, so
// keys sent right after sway reports an XWayland window focused can reach
// the window that had the X focus before. Keys go to such a window only once
// XWayland itself reports the focus on it. The connection is made on first
// use through DISPLAY, which sway gives its clients.
class XwaylandFocus {
 public:
  XwaylandFocus() = default;
  ~XwaylandFocus();
  XwaylandFocus(const XwaylandFocus&) = delete;
  XwaylandFocus& operator=(const XwaylandFocus&) = delete;

  // Whether the X focus is on `window` or inside it; nothing to say (true)
  // when XWayland cannot be reached, where sway's word is all there is.
  bool focusedOn(std::uint32_t window);

 private:
  bool connect();

  xcb_connection_t* connection_ = nullptr;
};

}  // namespace kilvra::windowcontrol::wlroots
