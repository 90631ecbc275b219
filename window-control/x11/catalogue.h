#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "window-control/services/window_source.h"
#include "window-control/linux/application_identity.h"
#include "window-control/linux/desktop_entries.h"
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
  // the window and process facts that call read; what it read is dropped
  // here, so a later call reads afresh.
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
  // The client windows in the given order; the current desktop too when
  // asked for. With `processes`, /proc is read for the owners the server
  // names while it works through the window requests.
  std::optional<std::vector<ClientFacts>> clients(Order order, unsigned wanted,
                                                  std::optional<std::uint32_t>* currentDesktop = nullptr,
                                                  std::vector<ProcessFacts>* processes = nullptr);
  // The process of each client connection as the X server records it
  // (X-Resource), named by the client part of the ids it gave out; empty
  // where the server cannot tell (a remote client, a server without the
  // extension). One request covers every connection, so it is sent along
  // with other requests and costs no round trip of its own.
  struct ServerPids;
  std::optional<xcb_res_query_client_ids_cookie_t> askServerPids(xcb_connection_t* c);
  ServerPids takeServerPids(xcb_connection_t* c, std::optional<xcb_res_query_client_ids_cookie_t> cookie);
  // The facts of `windows`; with `known`, a window whose connection's pid it
  // holds is not asked for _NET_WM_PID and WM_CLIENT_MACHINE, and the
  // owners it names are read from /proc into `processes` meanwhile.
  struct FactRequests;
  std::vector<ClientFacts> facts(const std::vector<std::uint32_t>& windows, unsigned wanted,
                                 const ServerPids* known = nullptr, std::vector<ProcessFacts>* processes = nullptr);
  std::vector<FactRequests> askFacts(xcb_connection_t* c, const std::vector<std::uint32_t>& windows, unsigned wanted,
                                     const ServerPids* known);
  ClientFacts takeFacts(xcb_connection_t* c, std::uint32_t window, FactRequests& asked, unsigned wanted,
                        const std::string& host);
  void takePlacement(xcb_connection_t* c, FactRequests& asked, ClientFacts& facts);
  void takeGeometry(xcb_connection_t* c, FactRequests& asked, ClientFacts& facts);
  void takeOwnership(xcb_connection_t* c, FactRequests& asked, const std::string& host, ClientFacts& facts);
  void takeKind(xcb_connection_t* c, FactRequests& asked, ClientFacts& facts);
  void takeNaming(xcb_connection_t* c, FactRequests& asked, ClientFacts& facts);
  PlatformWindow platformWindow(const ClientFacts& client);
  // The application `pid` as its windows among `clients` and what /proc
  // said (read now when `processes` does not hold it) show it.
  RunningApplication application(std::int32_t pid, const std::vector<ClientFacts>& clients,
                                 const std::vector<ProcessFacts>& processes, const std::vector<DesktopEntry>& entries);

  // What the latest shareableWindows read, for the owningApplications call
  // that follows it ("list" names the owner of every window it has just
  // read); owningApplications takes it, so nothing outlives that pair.
  struct Listing {
    std::vector<ClientFacts> clients;
    std::vector<ProcessFacts> processes;
  };
  std::unique_ptr<Listing> listed_;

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
