#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "window-control/linux/application_identity.h"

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
    prepared_.reset();
    treeAsked_ = ipc.send(SwayIpc::getTree) ? std::optional(std::chrono::steady_clock::now()) : std::nullopt;
  }
  // Reads and parses the tree askTree() asked for when it is the one sway
  // owes next, for treeAsked() to give within treeFresh while no other
  // exchange with sway came between; the processes behind the windows it
  // shows (once, each), whose facts preparedProcess() is to give once
  // prepareProcesses() was told them. Nothing when there is no such tree.
  std::vector<std::int32_t> readAskedTree() {
    const auto asked = treeAsked_;
    treeAsked_.reset();
    prepared_.reset();
    std::vector<std::int32_t> pids;
    if (!asked || ipc.owed() != 1 || std::chrono::steady_clock::now() - *asked >= treeFresh) return pids;
    const std::uint64_t exchange = ipc.sent();
    auto reply = ipc.receive(SwayIpc::getTree);
    if (!reply) return pids;
    auto tree = parseTree(*reply);
    if (!tree) return pids;
    for (const SwayView& view : tree->views) {
      if (view.pid && std::find(pids.begin(), pids.end(), *view.pid) == pids.end()) pids.push_back(*view.pid);
    }
    prepared_ = Prepared{std::move(*tree), {}, exchange, *asked};
    return pids;
  }
  // What was read of the processes readAskedTree() named.
  void prepareProcesses(std::vector<ProcessFacts> processes) {
    if (prepared_) prepared_->processes = std::move(processes);
  }
  // The tree askTree() asked for when it is still the one sway owes next,
  // or readAskedTree() read it, and it was asked within treeFresh with no
  // other exchange since; otherwise a fresh one.
  std::optional<SwayTree> treeAsked() {
    const auto asked = treeAsked_;
    treeAsked_.reset();
    if (fresh()) return prepared_->tree;
    prepared_.reset();
    if (asked && ipc.owed() == 1 && std::chrono::steady_clock::now() - *asked < treeFresh) {
      auto reply = ipc.receive(SwayIpc::getTree);
      if (reply) return parseTree(*reply);
    }
    return tree();
  }
  // What readAskedTree() read of the process `pid`, while its tree is fresh.
  std::optional<ProcessFacts> preparedProcess(std::int32_t pid) const {
    if (!fresh()) return std::nullopt;
    const ProcessFacts* facts = preparedIn(*prepared_, pid);
    return facts ? std::optional(*facts) : std::nullopt;
  }
  // Forgets what readAskedTree() read.
  void dropPrepared() { prepared_.reset(); }

  static constexpr std::chrono::milliseconds treeFresh{100};

  // When askTree() asked for the tree sway owes (only its functions use it).
  std::optional<std::chrono::steady_clock::time_point> treeAsked_{};

  // What readAskedTree() read (only the functions above use these).
  struct Prepared {
    SwayTree tree;
    std::vector<ProcessFacts> processes;  // one for each process behind a shown window
    std::uint64_t exchange = 0;            // ipc.sent() when it was read
    std::chrono::steady_clock::time_point asked;
  };
  static const ProcessFacts* preparedIn(const Prepared& prepared, std::int32_t pid) {
    for (const ProcessFacts& facts : prepared.processes) {
      if (facts.pid == pid) return &facts;
    }
    return nullptr;
  }
  bool fresh() const {
    return prepared_ && prepared_->exchange == ipc.sent() &&
           std::chrono::steady_clock::now() - prepared_->asked < treeFresh;
  }
  std::optional<Prepared> prepared_{};
};

}  // namespace kilvra::windowcontrol::wlroots
