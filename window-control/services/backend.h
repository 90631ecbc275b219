#pragma once

#include <functional>
#include <memory>
#include <span>

#include "common/main_queue.h"
#include "window-control/logic/state.h"

namespace kilvra::windowcontrol {

// One desktop backend, opened: its services, and what it must do when the
// program starts serving and when it ends. `owner` holds the backend's
// objects, which the services refer to; it lives until the process exits.
struct OpenedBackend {
  DesktopServices services;
  // Run once on the main thread before the first request: repairs what an
  // earlier run left behind, and keeps the queue for jobs of its own
  // (timers that give borrowed resources back).
  std::function<void(Scheduler& mainThread)> start;
  // Run on the main thread at every ending (end of input, a termination
  // signal, a failed write) right before the process exits: gives back what
  // the backend changed on the desktop, such as the keyboard map. Bounded:
  // the process exits anyway soon after.
  std::function<void()> shutdown;
  // Called at once at an ending, from whichever thread noticed it (the
  // signal thread, the reader at the end of input), before `shutdown` is
  // queued: makes long work in progress on the main thread stop soon (a text
  // being typed stops at its next batch). Safe from any thread; may be empty.
  std::function<void()> interrupt;
  std::shared_ptr<void> owner;
};

// An entry of the backend table, in the style of a driver table.
struct Backend {
  const char* name;  // "x11", ...
  // Whether this desktop is here: its display answers, its compositor's
  // socket exists. Quick, changes nothing, made once at start-up.
  bool (*usable)();
  // Opens the backend; called once, on the main thread, for the entry
  // chosen.
  std::unique_ptr<OpenedBackend> (*open)();
};

// The backends this program was built with, most specific first (a
// compositor's own backend before X11, which also answers under XWayland).
std::span<const Backend> backends();

// The first usable entry; when none is, the last one, whose answers then
// say what is missing (the X display cannot be opened, and so on).
const Backend& chooseBackend(std::span<const Backend> table);

}  // namespace kilvra::windowcontrol
