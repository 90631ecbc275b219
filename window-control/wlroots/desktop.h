#pragma once

#include <memory>
#include <optional>

#include "window-control/wlroots/sway_ipc.h"
#include "window-control/wlroots/sway_tree.h"
#include "window-control/wlroots/wayland_client.h"
#include "window-control/x11/xwayland_focus.h"

namespace kilvra::windowcontrol::wlroots {

// What the four services share: sway's IPC socket for the tree and focus,
// the one Wayland connection for input and screen copies (none when the
// compositor could not be reached over Wayland), and XWayland's own word on
// its input focus.
struct SwayDesktop {
  SwayIpc ipc;
  std::unique_ptr<WaylandClient> wayland;
  XwaylandFocus xwaylandFocus;

  // A fresh tree; nothing when sway did not answer or answered something else.
  std::optional<SwayTree> tree() {
    auto reply = ipc.ask(SwayIpc::getTree);
    if (!reply) return std::nullopt;
    return parseTree(*reply);
  }
};

}  // namespace kilvra::windowcontrol::wlroots
