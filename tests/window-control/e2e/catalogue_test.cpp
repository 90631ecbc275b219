// The window and application catalogue against a real X server, window
// manager and clients, read through window-control's request lines.
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/output.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

// Last: Xlib's macros (None, Status, ...) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kilvra::testing {
namespace {

const char* const selectionChanged = "The selected window changed. Refresh the window list.";

// Top-level windows of exact sizes and properties, made by the test itself
// over its own connection so that each property is known to be there or not.
class TestClient {
 public:
  explicit TestClient(const XvfbDisplay& display) : display_(XOpenDisplay(display.name().c_str())) {
    if (!display_) throw std::runtime_error("cannot open " + display.name());
  }
  ~TestClient() { XCloseDisplay(display_); }

  // Maps a probe window until the window manager takes it: right after it
  // announces itself, openbox may still miss a window mapped at that moment.
  bool waitForWindowManager() {
    Window probe = create(titled("Probe"));
    bool managedNow = false;
    for (int attempt = 0; attempt < 20 && !managedNow; ++attempt) {
      managedNow = waitUntil([&] { return managed(probe, true); }, 500ms);
      if (!managedNow) {
        XUnmapWindow(display_, probe);
        XMapWindow(display_, probe);
        XFlush(display_);
      }
    }
    destroy(probe);
    return managedNow;
  }

  struct Spec {
    std::string title;       // as _NET_WM_NAME (UTF-8)
    int width = 300;
    int height = 200;
    bool pid = true;         // _NET_WM_PID of the test process
    std::string latin1Name;  // WM_NAME only, as ISO 8859-1, instead of _NET_WM_NAME
    std::string type;        // _NET_WM_WINDOW_TYPE_... suffix, none when empty

    Spec& size(int w, int h) { width = w, height = h; return *this; }
    Spec& withoutPid() { pid = false; return *this; }
    Spec& ofType(std::string name) { type = std::move(name); return *this; }
  };
  static Spec titled(std::string title) { Spec spec; spec.title = std::move(title); return spec; }
  static Spec latin1(std::string name) { Spec spec; spec.latin1Name = std::move(name); return spec; }

  Window create(const Spec& spec) {
    Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, spec.width, spec.height, 0, 0,
                                   0xFFFFFF);
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PSize | PMinSize | PMaxSize | USPosition;
    hints->width = hints->min_width = hints->max_width = spec.width;
    hints->height = hints->min_height = hints->max_height = spec.height;
    XClassHint classHint{const_cast<char*>("catalogue"), const_cast<char*>("CatalogueTest")};
    // XSetWMProperties also sets WM_CLIENT_MACHINE to this host.
    XSetWMProperties(display_, w, nullptr, nullptr, nullptr, 0, hints, nullptr, &classHint);
    XFree(hints);
    if (!spec.latin1Name.empty()) {
      XChangeProperty(display_, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(spec.latin1Name.data()), int(spec.latin1Name.size()));
    } else {
      XChangeProperty(display_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(spec.title.data()), int(spec.title.size()));
    }
    if (spec.pid) {
      long pid = getpid();
      XChangeProperty(display_, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&pid), 1);
    }
    if (!spec.type.empty()) {
      long type = long(atom(("_NET_WM_WINDOW_TYPE_" + spec.type).c_str()));
      XChangeProperty(display_, w, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&type), 1);
    }
    XMapWindow(display_, w);
    XFlush(display_);
    return w;
  }

  void destroy(Window w) {
    XDestroyWindow(display_, w);
    XSync(display_, False);
  }

  // Managed by the window manager and, as asked, viewable or not.
  bool managed(Window w, bool viewable) {
    bool listed = false;
    for (unsigned long client : cardinals(DefaultRootWindow(display_), "_NET_CLIENT_LIST")) listed |= client == w;
    XWindowAttributes attributes;
    if (!listed || !XGetWindowAttributes(display_, w, &attributes)) return false;
    return (attributes.map_state == IsViewable) == viewable;
  }

  std::vector<unsigned long> cardinals(Window w, const char* name) {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display_, w, atom(name), 0, 4096, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success && data && format == 32) {
      auto* longs = reinterpret_cast<unsigned long*>(data);
      values.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return values;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }
  Display* display_;
};

// window-control as the host runs it, on the test's display.
class Host {
 public:
  explicit Host(const XvfbDisplay& display)
      : program_({programPath("window-control")}, ChildProcess::Options{{display.environment()}, {}, {}}) {}

  Json ask(Json request) {
    request["id"] = std::to_string(++count_);
    EXPECT_TRUE(program_.writeLine(request.dump()));
    auto line = program_.readLine(10s);
    if (!line) return Json{{"error", "no reply"}};
    Json reply = Json::parse(*line);
    EXPECT_EQ(reply["id"], request["id"]);
    return reply.contains("result") ? reply["result"] : Json{{"error", reply["error"]}};
  }

  Json windows() { return ask({{"operation", "list"}})["windows"]; }

  // The list entry titled `title`, once listed; null after the deadline.
  Json waitForEntry(const std::string& title) {
    Json found;
    waitUntil([&] {
      for (const auto& entry : windows()) {
        if (entry["title"] == title) found = entry;
      }
      return !found.is_null();
    });
    return found;
  }

  Json select(const Json& entry) {
    return ask({{"operation", "select"}, {"windowId", entry["windowId"]}, {"pid", entry["pid"]},
                {"launched", entry["launched"]}});
  }

  ChildProcess& program() { return program_; }

 private:
  ChildProcess program_;
  int count_ = 0;
};

std::vector<std::string> titlesOf(const Json& windows) {
  std::vector<std::string> titles;
  for (const auto& entry : windows) titles.push_back(entry["title"]);
  return titles;
}

bool contains(const std::vector<std::string>& titles, const std::string& title) {
  return std::find(titles.begin(), titles.end(), title) != titles.end();
}

TEST(CatalogueEndToEnd, ListsOrdinaryOnScreenWindowsOfOtherProcessesFrontMostFirst) {
  XvfbDisplay display;
  TestClient client(display);
  ASSERT_TRUE(client.waitForWindowManager());
  Host host(display);

  const std::string unicode = "Ünïcödé ✓ 日本語 😀";
  Window tall = client.create(TestClient::titled("Sized 41").size(300, 41));
  Window low = client.create(TestClient::titled("Sized 40").size(300, 40));
  Window narrow = client.create(TestClient::titled("Narrow 40").size(40, 300));
  Window ownerless = client.create(TestClient::titled("No pid").withoutPid());
  Window utility = client.create(TestClient::titled("Utility").ofType("UTILITY"));
  Window dock = client.create(TestClient::titled("Dock").ofType("DOCK"));
  Window dialog = client.create(TestClient::titled("Dialog").ofType("DIALOG"));
  Window latin1 = client.create(TestClient::latin1("Caf\xe9"));
  Window named = client.create(TestClient::titled(unicode).size(321, 123));
  Window minimized = client.create(TestClient::titled("Minimized"));
  Window elsewhere = client.create(TestClient::titled("Elsewhere"));
  for (Window w : {tall, low, narrow, ownerless, utility, dock, dialog, latin1, named, minimized, elsewhere}) {
    ASSERT_TRUE(waitUntil([&] { return client.managed(w, true); })) << w;
  }
  display.run("xdotool windowminimize " + std::to_string(minimized));
  display.run("wmctrl -i -r " + std::to_string(elsewhere) + " -t 1");
  ASSERT_TRUE(waitUntil([&] { return client.managed(minimized, false); }));
  ASSERT_TRUE(waitUntil([&] {
    auto desktop = client.cardinals(elsewhere, "_NET_WM_DESKTOP");
    return client.managed(elsewhere, false) && desktop == std::vector<unsigned long>{1};
  }));

  Json windows = host.windows();
  std::vector<std::string> titles = titlesOf(windows);
  for (const char* listed : {"Sized 41", "Dialog", "Café"}) EXPECT_TRUE(contains(titles, listed)) << listed;
  EXPECT_TRUE(contains(titles, unicode));
  for (const char* left : {"Sized 40", "Narrow 40", "No pid", "Utility", "Dock", "Minimized", "Elsewhere"}) {
    EXPECT_FALSE(contains(titles, left)) << left;
  }
  for (const auto& entry : windows) {
    EXPECT_EQ(entry.size(), 8u) << entry;
    EXPECT_EQ(entry["pid"], getpid()) << entry;
    EXPECT_NE(entry["pid"], host.program().pid());
    EXPECT_EQ(entry["application"], "CatalogueTest");
    if (entry["title"] == unicode) {
      EXPECT_EQ(entry["windowId"], named);
      EXPECT_EQ(entry["width"], 321);
      EXPECT_EQ(entry["height"], 123);
    }
    if (entry["title"] == "Sized 41") {
      EXPECT_EQ(entry["height"], 41);
    }
  }

  // Raising a window brings it to the front of the list.
  for (Window front : {tall, latin1}) {
    display.run("wmctrl -i -a " + std::to_string(front));
    EXPECT_TRUE(waitUntil([&] {
      Json now = host.windows();
      return !now.empty() && now[0]["windowId"] == front;
    })) << front;
  }
  EXPECT_EQ(host.program().errorOutput(), "");
}

TEST(CatalogueEndToEnd, ApplicationsAndSelectAgreeOnTheExactLaunchTime) {
  XvfbDisplay display;
  TestClient client(display);
  ASSERT_TRUE(client.waitForWindowManager());
  Host host(display);
  auto& xterm = display.start({"env", "LC_ALL=C.UTF-8", "xterm", "-T", "Catalogue xterm ✓"});
  Json entry = host.waitForEntry("Catalogue xterm ✓");
  ASSERT_FALSE(entry.is_null());
  EXPECT_EQ(entry["application"], "XTerm");
  EXPECT_EQ(entry["bundleName"], "debian-xterm.desktop");
  // env replaced itself with xterm, so the process started is the owner.
  EXPECT_EQ(entry["pid"], xterm.pid());
  ASSERT_TRUE(entry["launched"].is_number_float());

  Json applications = host.ask({{"operation", "applications"}})["applications"];
  Json xtermApplication;
  for (const auto& application : applications) {
    if (application["pid"] == entry["pid"]) xtermApplication = application;
    EXPECT_NE(application["pid"], host.program().pid());
  }
  ASSERT_FALSE(xtermApplication.is_null()) << applications;
  EXPECT_EQ(xtermApplication["application"], "XTerm");
  EXPECT_EQ(xtermApplication["bundleName"], "debian-xterm.desktop");
  EXPECT_EQ(xtermApplication["launched"].get<double>(), entry["launched"].get<double>());
  // The same run always gives the identical value.
  EXPECT_EQ(host.waitForEntry("Catalogue xterm ✓")["launched"].get<double>(), entry["launched"].get<double>());

  Json selected = host.select(entry);
  EXPECT_TRUE(selected.contains("generation")) << selected;
  Json another = entry;
  another["launched"] = std::nextafter(entry["launched"].get<double>(), 0.0);
  EXPECT_EQ(host.select(another)["error"], selectionChanged);

  // A window that closes between "list" and "select".
  Window closing = client.create(TestClient::titled("Closing"));
  Json closingEntry = host.waitForEntry("Closing");
  ASSERT_FALSE(closingEntry.is_null());
  client.destroy(closing);
  EXPECT_EQ(host.select(closingEntry)["error"], selectionChanged);

  // An application that has ended no longer names that run.
  xterm.stop();
  EXPECT_EQ(host.select(entry)["error"], selectionChanged);
  EXPECT_EQ(host.program().errorOutput(), "");
}

TEST(CatalogueEndToEnd, ListsClientWindowsWithoutAWindowManager) {
  XvfbDisplay::Options options;
  options.windowManager = false;
  XvfbDisplay display(options);
  TestClient client(display);
  Host host(display);
  client.create(TestClient::titled("Unmanaged one"));
  client.create(TestClient::titled("Unmanaged two").size(200, 100));
  ASSERT_FALSE(host.waitForEntry("Unmanaged one").is_null());
  Json second = host.waitForEntry("Unmanaged two");
  ASSERT_FALSE(second.is_null());
  EXPECT_EQ(second["width"], 200);
  // The window mapped last is on top.
  EXPECT_EQ(titlesOf(host.windows()), (std::vector<std::string>{"Unmanaged two", "Unmanaged one"}));
  EXPECT_TRUE(host.select(second).contains("generation"));
  EXPECT_EQ(host.program().errorOutput(), "");
}

}  // namespace
}  // namespace kilvra::testing
