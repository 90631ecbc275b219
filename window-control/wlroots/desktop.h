#pragma once

#include <chrono>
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

  // Asks for a tree now, for treeAsked() to take within treeFresh: sway
  // builds it while this process looks at other things. Any other exchange
  // with sway drops it unread.
  void askTree() {
    treeAsked_ = ipc.send(SwayIpc::getTree) ? std::optional(std::chrono::steady_clock::now()) : std::nullopt;
  }
  // The tree askTree() asked for when it is still the one sway owes next
  // and was asked within treeFresh; otherwise a fresh one.
  std::optional<SwayTree> treeAsked() {
    const auto asked = treeAsked_;
    treeAsked_.reset();
    if (asked && ipc.owed() == 1 && std::chrono::steady_clock::now() - *asked < treeFresh) {
      auto reply = ipc.receive(SwayIpc::getTree);
      if (reply) return parseTree(*reply);
    }
    return tree();
  }

  static constexpr std::chrono::milliseconds treeFresh{100};

  // When askTree() asked for the tree sway owes (only its two functions use it).
  std::optional<std::chrono::steady_clock::time_point> treeAsked_{};
};

}  // namespace kilvra::windowcontrol::wlroots
