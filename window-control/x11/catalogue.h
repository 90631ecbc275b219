#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "window-control/window_source.h"
#include "window-control/desktop_entries.h"
#include "window-control/process_info.h"
#include "window-control/x11/connection.h"

#include <X11/Xlib.h>
#include <xcb/res.h>

namespace kilvra::windowcontrol {

// On-screen windows and running applications of the X11 desktop, read
// fresh on every call. The window manager's client lists name the windows
// (without one, the top-level children of the root); each window's
// properties are asked for all windows at once, so a call costs a couple of
// round trips to the server however many windows are open. A window that
// disappears in the middle of a query is skipped.
class X11Catalogue final : public WindowSource {
 public:
  explicit X11Catalogue(X11Connection& connection);
  ~X11Catalogue();

  // Viewable windows on the current desktop that are not minimized, front-most first.
  Result<std::vector<PlatformWindow>> shareableWindows() override;
  // The owners of the windows the latest shareableWindows call listed, from
  // the window facts that call read.
  std::vector<std::optional<RunningApplication>> owningApplications(const std::vector<PlatformWindow>& windows) override;
  // From /proc: the process's start time after boot plus the boot time.
  std::optional<double> launchDate(std::int32_t pid) override;
  // The processes that own managed top-level windows, in first-seen order.
  std::vector<RunningApplication> runningApplications() override;
  // An application's accessible windows are its managed top-level windows,
  // each named by its XID.
  std::optional<std::vector<AccessibleWindow>> accessibleWindows(std::int32_t pid) override;
  // Every managed top-level window owned by `pid`, on screen or not,
  // front-most first, with frame and title as shareableWindows gives them.
  std::vector<PlatformWindow> managedWindowsOf(std::int32_t pid);
  // The process that owns `window`, as the window list names it.
  std::optional<std::int32_t> ownerOf(std::uint32_t window);

  // What one client window says about itself.
  struct ClientFacts;

 private:
  enum class Order { stacking, mapping };
  // The client windows in the given order; the current desktop too when asked for.
  std::optional<std::vector<ClientFacts>> clients(Order order, unsigned wanted,
                                                  std::optional<std::uint32_t>* currentDesktop = nullptr);
  // The process of each client connection as the X server records it
  // (X-Resource), named by the client part of the ids it gave out; empty
  // where the server cannot tell (a remote client, a server without the
  // extension). One request covers every connection, so it is sent along
  // with other requests and costs no round trip of its own.
  struct ServerPids;
  std::optional<xcb_res_query_client_ids_cookie_t> askServerPids(xcb_connection_t* c);
  ServerPids takeServerPids(xcb_connection_t* c, std::optional<xcb_res_query_client_ids_cookie_t> cookie);
  // The facts of `windows`; with `known`, a window whose connection's pid it
  // holds is not asked for _NET_WM_PID and WM_CLIENT_MACHINE.
  std::vector<ClientFacts> facts(const std::vector<std::uint32_t>& windows, unsigned wanted,
                                 const ServerPids* known = nullptr);
  PlatformWindow platformWindow(const ClientFacts& client);
  RunningApplication application(std::int32_t pid, const std::vector<ClientFacts>& clients);

  // The clients of the latest full scan, briefly reused by running-application
  // lookups: "list" looks up the owner of every window it has just read, and
  // what a lookup takes from the windows (class, kind, skip-taskbar) is set
  // before a window is mapped. Launch dates always come fresh from /proc.
  std::vector<ClientFacts> recentClients_;
  std::chrono::steady_clock::time_point recentTaken_;
  void remember(const std::vector<ClientFacts>& clients);
  // The remembered clients while they are recent enough, else null; not copied,
  // since "list" asks once per window.
  const std::vector<ClientFacts>* recentClients();

  // What /proc says about the processes the server named as owners in the
  // latest scan, read while the server was still answering it. Used only for
  // a moment: by the lookups "list" makes right after its scan.
  struct ProcessFacts {
    std::int32_t pid = 0;
    std::optional<ProcessStat> stat;  // nothing once the process has ended
    std::optional<std::string> executable;
  };
  std::vector<ProcessFacts> recentProcesses_;
  std::chrono::steady_clock::time_point processesTaken_;
  void readProcesses(const std::vector<std::int32_t>& pids);
  const ProcessFacts* recentProcess(std::int32_t pid) const;

  // The desktop entries, with their folders checked for changes at most once
  // in the time clients are reused: "list" matches every window's owner, and
  // checking the folders each time cost more than the rest of the lookup.
  const std::vector<DesktopEntry>& desktopEntries();
  std::chrono::steady_clock::time_point entriesChecked_;

  X11Connection& connection_;
  DesktopEntries desktopEntries_;
  Display* resourceDisplay_ = nullptr;  // the connection X-Resource was asked about
  bool resources_ = false;              // it tells client pids
  struct AtomTable;
  std::unique_ptr<AtomTable> atoms_;    // the atoms of `atomsDisplay_`, interned once
  Display* atomsDisplay_ = nullptr;
  const AtomTable& atoms(Display* display);
};

}  // namespace kilvra::windowcontrol
