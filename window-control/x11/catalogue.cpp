#include "window-control/x11/catalogue.h"

#include "window-control/x11/properties.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <xcb/xcb.h>

#include "window-control/linux/process_info.h"
#include "window-control/x11/window_text.h"

namespace kilvra::windowcontrol {

namespace {

// What facts() is asked to read, as bits.
enum Wanted : unsigned {
  ownership = 1,   // the connection's pid, _NET_WM_PID, WM_CLIENT_MACHINE, WM_CLASS
  kind = 2,        // _NET_WM_WINDOW_TYPE, _NET_WM_STATE
  placement = 4,   // map state and override-redirect, _NET_WM_DESKTOP
  geometry = 8,    // size and root position
  naming = 16,     // _NET_WM_NAME, WM_NAME
  clientMark = 32  // WM_STATE, for windows found without a window manager
};

constexpr std::uint32_t allDesktops = 0xFFFFFFFF;
constexpr std::uint32_t longestList = 1 << 16;   // windows in a client list

struct Atoms {
  xcb_atom_t clientList, clientListStacking, supportingCheck, currentDesktop, pid, machine, windowType, state,
      stateHidden, stateSkipTaskbar, desktop, netName, utf8, compoundText, wmState;
  // Window types in the order of _NET_WM_WINDOW_TYPE's values.
  xcb_atom_t normal, dialog, desktopType, dock, toolbar, menu, utility, splash, dropdownMenu, popupMenu, tooltip,
      notification, combo, dnd;
};

Atoms atomsOf(X11Connection& connection) {
  auto a = [&](const char* name) { return static_cast<xcb_atom_t>(connection.atom(name)); };
  return Atoms{a("_NET_CLIENT_LIST"), a("_NET_CLIENT_LIST_STACKING"), a("_NET_SUPPORTING_WM_CHECK"),
               a("_NET_CURRENT_DESKTOP"), a("_NET_WM_PID"), a("WM_CLIENT_MACHINE"), a("_NET_WM_WINDOW_TYPE"),
               a("_NET_WM_STATE"), a("_NET_WM_STATE_HIDDEN"), a("_NET_WM_STATE_SKIP_TASKBAR"), a("_NET_WM_DESKTOP"),
               a("_NET_WM_NAME"), a("UTF8_STRING"), a("COMPOUND_TEXT"), a("WM_STATE"),
               a("_NET_WM_WINDOW_TYPE_NORMAL"), a("_NET_WM_WINDOW_TYPE_DIALOG"), a("_NET_WM_WINDOW_TYPE_DESKTOP"),
               a("_NET_WM_WINDOW_TYPE_DOCK"), a("_NET_WM_WINDOW_TYPE_TOOLBAR"), a("_NET_WM_WINDOW_TYPE_MENU"),
               a("_NET_WM_WINDOW_TYPE_UTILITY"), a("_NET_WM_WINDOW_TYPE_SPLASH"),
               a("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"), a("_NET_WM_WINDOW_TYPE_POPUP_MENU"),
               a("_NET_WM_WINDOW_TYPE_TOOLTIP"), a("_NET_WM_WINDOW_TYPE_NOTIFICATION"),
               a("_NET_WM_WINDOW_TYPE_COMBO"), a("_NET_WM_WINDOW_TYPE_DND")};
}

// Whether a window's types make it an ordinary application window: the
// first type in the list that is known decides, as window managers read it
// (normal and dialog windows are ordinary; docks, desktops, menus, tool
// bars, splash screens, notifications and the like are not), and a window
// with no type is a normal one.
bool ordinaryType(const std::vector<xcb_atom_t>& types, const Atoms& a) {
  const std::pair<xcb_atom_t, bool> kinds[] = {
      {a.normal, true},      {a.dialog, true},       {a.desktopType, false}, {a.dock, false},  {a.toolbar, false},
      {a.menu, false},       {a.utility, false},     {a.splash, false},      {a.dropdownMenu, false},
      {a.popupMenu, false},  {a.tooltip, false},     {a.notification, false}, {a.combo, false}, {a.dnd, false}};
  for (xcb_atom_t type : types) {
    for (const auto& [known, ordinary] : kinds) {
      if (type == known) return ordinary;
    }
  }
  // Only types of some other vocabulary: not an ordinary window either.
  return types.empty();
}

std::string hostName() {
  char name[256] = {0};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// WM_NAME may be Latin-1, UTF-8 or compound text.
std::string legacyTitle(Display* display, const xcb_get_property_reply_t* reply, const Atoms& a) {
  const TitleEncoding encoding = reply->type == a.utf8           ? TitleEncoding::utf8
                                 : reply->type == a.compoundText ? TitleEncoding::compoundText
                                                                 : TitleEncoding::latin1;
  return titleText(encoding, bytesOf(reply), [&](std::string_view bytes) -> std::optional<std::string> {
    std::string copy(bytes);
    XTextProperty text{reinterpret_cast<unsigned char*>(copy.data()), static_cast<Atom>(reply->type), 8, copy.size()};
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display, &text, &list, &count) < Success || !list) return std::nullopt;
    std::string result;
    for (int i = 0; i < count; ++i) result += list[i];
    XFreeStringList(list);
    return result;
  });
}

}  // namespace

struct X11Catalogue::AtomTable : Atoms {};

struct X11Catalogue::ServerPids {
  std::uint32_t clientBits = 0;  // the part of an id that names its client
  std::vector<std::pair<std::uint32_t, std::int32_t>> owners;  // client part, pid

  std::optional<std::int32_t> of(std::uint32_t window) const {
    std::optional<std::int32_t> pid;
    for (const auto& [client, owner] : owners) {
      if ((window & clientBits) == client) pid = owner;
    }
    return pid;
  }
};

struct X11Catalogue::ClientFacts {
  std::uint32_t window = 0;
  bool gone = false;
  bool viewable = false;
  bool overrideRedirect = false;
  bool clientMark = false;
  std::optional<std::int32_t> pid;  // the server's record, else _NET_WM_PID of a client of this host
  std::string windowClass;
  bool ordinary = true;
  bool hidden = false;
  bool skipTaskbar = false;
  std::optional<std::uint32_t> desktop;
  Rect frame;
  std::optional<std::string> title;
};

X11Catalogue::X11Catalogue(X11Connection& connection)
    : connection_(connection), desktopEntries_(DesktopEntries::standardFolders()) {}

X11Catalogue::~X11Catalogue() = default;

const X11Catalogue::AtomTable& X11Catalogue::atoms(Display* display) {
  // A lost connection's display is abandoned, never freed, so a new one has
  // a new address.
  if (!atoms_ || atomsDisplay_ != display) {
    atoms_ = std::make_unique<AtomTable>(AtomTable{atomsOf(connection_)});
    atomsDisplay_ = connection_.lost() ? nullptr : display;
  }
  return *atoms_;
}

std::optional<xcb_res_query_client_ids_cookie_t> X11Catalogue::askServerPids(xcb_connection_t* c) {
  Display* display = connection_.display();
  if (display != resourceDisplay_) {
    // Client pids came with version 1.2 of the X-Resource extension; asked
    // once per connection.
    resourceDisplay_ = display;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_res_id);
    resources_ = false;
    if (extension && extension->present) {
      xcb_generic_error_t* error = nullptr;
      Reply<xcb_res_query_version_reply_t> version(
          xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), &error));
      std::free(error);
      resources_ = version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }
  }
  if (!resources_) return std::nullopt;
  // A client id request naming no client stands for every connection.
  const xcb_res_client_id_spec_t every{XCB_NONE, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  return xcb_res_query_client_ids(c, 1, &every);
}

X11Catalogue::ServerPids X11Catalogue::takeServerPids(xcb_connection_t* c,
                                                      std::optional<xcb_res_query_client_ids_cookie_t> cookie) {
  ServerPids known;
  if (!cookie) return known;
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(c, *cookie, &error));
  std::free(error);
  if (!reply) return known;
  known.clientBits = ~xcb_get_setup(c)->resource_id_mask;
  for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
    if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) ||
        xcb_res_client_id_value_value_length(it.data) < 1) {
      continue;
    }
    const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
    if (pid > 0 && pid <= 0x7FFFFFFF) {
      known.owners.emplace_back(it.data->spec.client & known.clientBits, static_cast<std::int32_t>(pid));
    }
  }
  return known;
}

// The requests for one window's facts, sent before any reply is read.
struct X11Catalogue::FactRequests {
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_geometry_cookie_t size;
  xcb_translate_coordinates_cookie_t origin;
  std::optional<std::int32_t> serverPid;
  bool askedPid = false;
  xcb_get_property_cookie_t pid, machine, windowClass, type, state, desktop, netName, name, mark;
};

std::vector<X11Catalogue::FactRequests> X11Catalogue::askFacts(xcb_connection_t* c,
                                                               const std::vector<std::uint32_t>& windows,
                                                               unsigned wanted, const ServerPids* known) {
  const Atoms& a = *atoms_;
  const xcb_window_t root = DefaultRootWindow(connection_.display());
  std::vector<FactRequests> requests(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    xcb_window_t w = windows[i];
    FactRequests& k = requests[i];
    if (wanted & placement) {
      k.attributes = xcb_get_window_attributes(c, w);
      k.desktop = askProperty(c, w, a.desktop, 1);
    }
    if (wanted & geometry) {
      k.size = xcb_get_geometry(c, w);
      k.origin = xcb_translate_coordinates(c, w, root, 0, 0);
    }
    if (wanted & ownership) {
      // What the window says about its process is only the fallback: the
      // server's own record of the connection cannot be faked by the client.
      if (known) k.serverPid = known->of(w);
      if (!k.serverPid) {
        k.askedPid = true;
        k.pid = askProperty(c, w, a.pid, 1);
        k.machine = askProperty(c, w, a.machine, 256);
      }
      k.windowClass = askProperty(c, w, XCB_ATOM_WM_CLASS, 1024);
    }
    if (wanted & kind) {
      k.type = askProperty(c, w, a.windowType, 64);
      k.state = askProperty(c, w, a.state, 64);
    }
    if (wanted & naming) {
      k.netName = askProperty(c, w, a.netName);
      k.name = askProperty(c, w, XCB_ATOM_WM_NAME);
    }
    if (wanted & clientMark) k.mark = askProperty(c, w, a.wmState, 0);
  }
  return requests;
}

namespace {

// The owners the server has named, each once, in first-seen order.
template <class Requests>
std::vector<std::int32_t> namedOwners(const Requests& requests) {
  std::vector<std::int32_t> owners;
  for (const auto& k : requests) {
    if (k.serverPid && std::find(owners.begin(), owners.end(), *k.serverPid) == owners.end()) {
      owners.push_back(*k.serverPid);
    }
  }
  return owners;
}

}  // namespace

X11Catalogue::ClientFacts X11Catalogue::takeFacts(xcb_connection_t* c, std::uint32_t window, FactRequests& k,
                                                  unsigned wanted, const std::string& host) {
  ClientFacts f;
  f.window = window;
  if (wanted & placement) takePlacement(c, k, f);
  if (wanted & geometry) takeGeometry(c, k, f);
  if (wanted & ownership) takeOwnership(c, k, host, f);
  if (wanted & kind) takeKind(c, k, f);
  if (wanted & naming) takeNaming(c, k, f);
  if (wanted & clientMark) f.clientMark = takeProperty(c, k.mark, f.gone) != nullptr;
  return f;
}

// Map state, override-redirect and the desktop the window is on.
void X11Catalogue::takePlacement(xcb_connection_t* c, FactRequests& k, ClientFacts& f) {
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, k.attributes, &error));
  std::free(error);
  if (attributes) {
    f.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    f.overrideRedirect = attributes->override_redirect;
  } else {
    f.gone = true;
  }
  auto desktop = cardinalsOf(takeProperty(c, k.desktop, f.gone).get());
  if (!desktop.empty()) f.desktop = desktop.front();
}

// The client area's size and its origin on the root.
void X11Catalogue::takeGeometry(xcb_connection_t* c, FactRequests& k, ClientFacts& f) {
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(c, k.size, &error));
  std::free(error);
  error = nullptr;
  Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c, k.origin, &error));
  std::free(error);
  if (size && origin) {
    f.frame = Rect{double(origin->dst_x), double(origin->dst_y), double(size->width), double(size->height)};
  } else {
    f.gone = true;
  }
}

// The owner (the server's record, else _NET_WM_PID of a client of this
// host) and the window class.
void X11Catalogue::takeOwnership(xcb_connection_t* c, FactRequests& k, const std::string& host, ClientFacts& f) {
  f.pid = k.serverPid;
  if (k.askedPid) {
    auto pid = cardinalsOf(takeProperty(c, k.pid, f.gone).get());
    auto machine = takeProperty(c, k.machine, f.gone);
    if (!pid.empty() && pid.front() > 0 && pid.front() <= 0x7FFFFFFF && machine && !host.empty() &&
        bytesOf(machine.get()).c_str() == host) {
      f.pid = static_cast<std::int32_t>(pid.front());
    }
  }
  // WM_CLASS holds the instance name and then the class name, each NUL-terminated.
  std::string names = bytesOf(takeProperty(c, k.windowClass, f.gone).get());
  auto split = names.find('\0');
  if (split != std::string::npos) f.windowClass = validUtf8(std::string_view(names).substr(split + 1));
}

// What kind of window it is, and whether it is hidden or kept off the task bar.
void X11Catalogue::takeKind(xcb_connection_t* c, FactRequests& k, ClientFacts& f) {
  const Atoms& a = *atoms_;
  auto types = cardinalsOf(takeProperty(c, k.type, f.gone).get());
  f.ordinary = ordinaryType(std::vector<xcb_atom_t>(types.begin(), types.end()), a);
  for (std::uint32_t state : cardinalsOf(takeProperty(c, k.state, f.gone).get())) {
    if (state == a.stateHidden) f.hidden = true;
    if (state == a.stateSkipTaskbar) f.skipTaskbar = true;
  }
}

// The title: _NET_WM_NAME, else WM_NAME in whatever encoding it has.
void X11Catalogue::takeNaming(xcb_connection_t* c, FactRequests& k, ClientFacts& f) {
  const Atoms& a = *atoms_;
  auto netName = takeProperty(c, k.netName, f.gone);
  auto name = takeProperty(c, k.name, f.gone);
  if (netName && netName->type == a.utf8) f.title = validUtf8(bytesOf(netName.get()));
  else if (name) f.title = legacyTitle(connection_.display(), name.get(), a);
}

std::vector<X11Catalogue::ClientFacts> X11Catalogue::facts(const std::vector<std::uint32_t>& windows,
                                                           unsigned wanted, const ServerPids* known,
                                                           std::vector<ProcessFacts>* processes) {
  Display* display = connection_.display();
  std::vector<ClientFacts> result;
  if (!display) return result;
  xcb_connection_t* c = XGetXCBConnection(display);
  atoms(display);
  const std::string host = (wanted & ownership) ? hostName() : "";

  // Every request goes out before the first reply is read: one round trip for all windows.
  std::optional<xcb_res_query_client_ids_cookie_t> serverPidsCookie;
  if ((wanted & ownership) && !known) serverPidsCookie = askServerPids(c);
  std::vector<FactRequests> requests = askFacts(c, windows, wanted, known);
  if (known && processes) {
    // While the server works through the requests, /proc is read for the
    // owners it has already named.
    xcb_flush(c);
    for (std::int32_t pid : namedOwners(requests)) processes->push_back(readProcessFacts(pid));
  }
  result.reserve(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) result.push_back(takeFacts(c, windows[i], requests[i], wanted, host));
  if (xcb_connection_has_error(c)) {
    // Let Xlib notice the broken connection so the next use opens a new one.
    X11Connection::ErrorTrap trap(connection_);
    trap.failed();
    return {};
  }
  if (serverPidsCookie) {
    const ServerPids asked = takeServerPids(c, serverPidsCookie);
    for (auto& f : result) {
      if (auto pid = asked.of(f.window)) f.pid = pid;
    }
  }
  std::erase_if(result, [](const ClientFacts& f) { return f.gone; });
  return result;
}

std::optional<std::int32_t> X11Catalogue::ownerOf(std::uint32_t window) {
  auto found = facts({window}, ownership);
  if (found.empty()) return std::nullopt;
  return found.front().pid;
}

std::optional<std::vector<X11Catalogue::ClientFacts>> X11Catalogue::clients(
    Order order, unsigned wanted, std::optional<std::uint32_t>* currentDesktop, std::vector<ProcessFacts>* processes) {
  Display* display = connection_.display();
  if (!display) return std::nullopt;
  xcb_connection_t* c = XGetXCBConnection(display);
  const Atoms& a = atoms(display);
  const xcb_window_t root = DefaultRootWindow(display);

  // The root's properties and the server's record of client pids in one
  // round trip.
  bool unused = false;
  auto serverPidsCookie = (wanted & ownership) ? askServerPids(c) : std::nullopt;
  auto checkCookie = askProperty(c, root, a.supportingCheck, 1);
  auto mappingCookie = askProperty(c, root, a.clientList, longestList);
  auto stackingCookie = askProperty(c, root, a.clientListStacking, longestList);
  auto desktopCookie = askProperty(c, root, a.currentDesktop, 1);
  const ServerPids known = takeServerPids(c, serverPidsCookie);
  auto check = cardinalsOf(takeProperty(c, checkCookie, unused).get());
  auto mapped = cardinalsOf(takeProperty(c, mappingCookie, unused).get());
  auto stacked = cardinalsOf(takeProperty(c, stackingCookie, unused).get());
  auto desktop = cardinalsOf(takeProperty(c, desktopCookie, unused).get());
  if (currentDesktop && !desktop.empty()) *currentDesktop = desktop.front();
  // The window manager updates the two lists one after the other, so a
  // window that has just appeared may be in only one of them for a moment.
  auto list = order == Order::stacking ? stacked : mapped;
  for (std::uint32_t window : order == Order::stacking ? mapped : stacked) {
    if (std::find(list.begin(), list.end(), window) == list.end()) {
      if (order == Order::stacking) list.insert(list.begin(), window);
      else list.push_back(window);
    }
  }
  // The stacking list runs from bottom to top.
  if (order == Order::stacking) std::reverse(list.begin(), list.end());

  // A window manager that has gone may leave its lists behind; only a live
  // check window that names itself proves one is running. The proof is asked
  // for together with the clients' facts, so both take one round trip.
  auto managerCheck = askManagerCheck(c, check, a.supportingCheck);
  auto found = facts(list, wanted, serverPidsCookie ? &known : nullptr, processes);
  const bool managed = managerCheckHolds(c, managerCheck, check);
  if (xcb_connection_has_error(c)) {
    X11Connection::ErrorTrap trap(connection_);
    trap.failed();
    return std::nullopt;
  }
  if (managed) return found;

  // Without a window manager: the top-level children of the root, top-most
  // first, that are client windows. Nobody sets WM_STATE then, so a mapped
  // window that names its class and is not a pop-up counts as a client too.
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), &error));
  std::free(error);
  if (!tree) return std::nullopt;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  std::vector<std::uint32_t> windows(children, children + xcb_query_tree_children_length(tree.get()));
  std::reverse(windows.begin(), windows.end());
  if (processes) processes->clear();
  auto candidates =
      facts(windows, wanted | placement | clientMark | ownership, serverPidsCookie ? &known : nullptr, processes);
  std::erase_if(candidates, [](const ClientFacts& f) {
    return f.overrideRedirect || !(f.clientMark || (f.viewable && !f.windowClass.empty()));
  });
  return candidates;
}

PlatformWindow X11Catalogue::platformWindow(const ClientFacts& client) {
  PlatformWindow window;
  window.windowId = client.window;
  window.ordinary = client.ordinary;
  if (client.pid) {
    std::string name = client.windowClass;
    if (name.empty()) {
      if (auto stat = readProcessStat(*client.pid)) name = validUtf8(stat->command);
    }
    window.owner = WindowOwner{*client.pid, name};
  }
  window.frame = client.frame;
  window.title = client.title;
  return window;
}

Result<std::vector<PlatformWindow>> X11Catalogue::shareableWindows() {
  listed_.reset();
  Display* display = connection_.display();
  if (!display) return Failure{"X11", 1, "The X display cannot be opened."};
  std::optional<std::uint32_t> current;
  auto listing = std::make_unique<Listing>();
  auto found = clients(Order::stacking, ownership | kind | placement | geometry | naming, &current, &listing->processes);
  if (!found) return Failure{"X11", 1, "The connection to the X display was lost."};
  std::vector<PlatformWindow> windows;
  for (const auto& client : *found) {
    if (!client.viewable || client.hidden) continue;
    if (client.desktop && *client.desktop != allDesktops && current && *client.desktop != *current) {
      continue;
    }
    windows.push_back(platformWindow(client));
  }
  listing->clients = std::move(*found);
  listed_ = std::move(listing);
  return windows;
}

RunningApplication X11Catalogue::application(std::int32_t pid, const std::vector<ClientFacts>& clients,
                                             const std::vector<ProcessFacts>& processes,
                                             const std::vector<DesktopEntry>& entries) {
  std::string windowClass;
  bool regular = false;
  for (const auto& client : clients) {
    if (client.pid != pid) continue;
    if (windowClass.empty()) windowClass = client.windowClass;
    if (client.ordinary && !client.skipTaskbar) regular = true;
  }
  auto read = std::find_if(processes.begin(), processes.end(), [&](const ProcessFacts& p) { return p.pid == pid; });
  return identifyApplication(read != processes.end() ? *read : readProcessFacts(pid), windowClass, regular, entries);
}

std::vector<std::optional<RunningApplication>> X11Catalogue::owningApplications(
    const std::vector<PlatformWindow>& windows) {
  std::unique_ptr<Listing> listing = std::move(listed_);
  if (!listing) {
    // Not right after a window list: the owners' windows are read now.
    listing = std::make_unique<Listing>();
    if (auto scanned = clients(Order::mapping, ownership | kind, nullptr, &listing->processes)) {
      listing->clients = std::move(*scanned);
    }
  }
  // The folders are checked for changes once for the whole list.
  const std::vector<DesktopEntry>& entries = desktopEntries_.entries();
  std::vector<std::optional<RunningApplication>> owners;
  for (const auto& window : windows) {
    std::optional<RunningApplication> owner;
    if (window.owner) {
      RunningApplication app = application(window.owner->pid, listing->clients, listing->processes, entries);
      // The process may have ended since its windows were read.
      if (app.launchDate) owner = std::move(app);
    }
    owners.push_back(std::move(owner));
  }
  return owners;
}

std::optional<double> X11Catalogue::launchDate(std::int32_t pid) { return processLaunchDate(pid); }

std::vector<RunningApplication> X11Catalogue::runningApplications() {
  std::vector<ProcessFacts> processes;
  auto found = clients(Order::mapping, ownership | kind, nullptr, &processes);
  if (!found) return {};
  const std::vector<DesktopEntry>& entries = desktopEntries_.entries();
  std::vector<RunningApplication> applications;
  std::vector<std::int32_t> seen;
  for (const auto& client : *found) {
    if (!client.pid || std::find(seen.begin(), seen.end(), *client.pid) != seen.end()) continue;
    seen.push_back(*client.pid);
    RunningApplication app = application(*client.pid, *found, processes, entries);
    if (app.launchDate) applications.push_back(std::move(app));
  }
  return applications;
}

std::vector<PlatformWindow> X11Catalogue::managedWindowsOf(std::int32_t pid) {
  auto found = clients(Order::stacking, ownership | kind | geometry | naming);
  std::vector<PlatformWindow> windows;
  if (!found) return windows;
  for (const auto& client : *found) {
    if (client.pid == pid) windows.push_back(platformWindow(client));
  }
  return windows;
}

std::optional<std::vector<AccessibleWindow>> X11Catalogue::accessibleWindows(std::int32_t pid) {
  if (!connection_.display()) return std::nullopt;
  std::vector<AccessibleWindow> windows;
  for (const auto& window : managedWindowsOf(pid)) {
    windows.push_back(AccessibleWindow{window.windowId, Point{window.frame.x, window.frame.y},
                                       Point{window.frame.width, window.frame.height}, window.title});
  }
  return windows;
}

}  // namespace kilvra::windowcontrol
