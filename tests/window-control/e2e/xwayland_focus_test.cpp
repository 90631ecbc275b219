// XwaylandFocus against a real X server: whether the X input focus is on a
// window is read from the server itself, on the window or a window inside
// it, and never on a sibling, a parent or no window. Xvfb without a window
// manager stands in for XWayland, so nothing moves the focus but the test.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <xcb/xcb.h>

#include "tests/support/xvfb.h"
#include "window-control/x11/xwayland_focus.h"

namespace kilvra::testing {
namespace {

using windowcontrol::wlroots::XwaylandFocus;

class XwaylandFocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DISPLAY", xvfb.name().c_str(), 1);
    connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Two top-level windows; the first holds a child, which holds another.
    first = window(root, 0);
    inner = window(first, 10);
    innermost = window(inner, 10);
    second = window(root, 400);
  }
  void TearDown() override {
    if (connection) xcb_disconnect(connection);
  }

  // A mapped window inside `parent`; mapped windows all the way up, so it
  // can take the focus at once.
  xcb_window_t window(xcb_window_t parent, std::int16_t x) {
    const xcb_window_t made = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, made, parent, x, 0, 200, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    EXPECT_EQ(xcb_request_check(connection, xcb_map_window_checked(connection, made)), nullptr);
    return made;
  }

  // Sets the X focus and returns once the server has taken it.
  void focusOn(xcb_window_t window) {
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_NONE, window, XCB_CURRENT_TIME));
    EXPECT_EQ(error, nullptr) << "focus on " << window;
    free(error);
  }

  static XvfbDisplay::Options bare() {
    XvfbDisplay::Options options;
    options.windowManager = false;
    return options;
  }

  XvfbDisplay xvfb{bare()};
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0, first = 0, inner = 0, innermost = 0, second = 0;
};

TEST_F(XwaylandFocusTest, TheFocusIsOnAWindowWhenTheServerHasItThereOrInsideIt) {
  struct Case {
    const char* what;
    xcb_window_t focus;
    xcb_window_t asked;
    bool on;
  } cases[] = {
      {"the window itself", first, first, true},
      {"a window inside it", innermost, first, true},
      {"a window inside the child asked about", innermost, inner, true},
      {"its parent, for the child", first, inner, false},
      {"the other top-level window", second, first, false},
      {"the first, for the other", innermost, second, false},
      {"no window", XCB_WINDOW_NONE, first, false},
      {"the window under the pointer", XCB_INPUT_FOCUS_POINTER_ROOT, first, false},
  };
  // One reader for every case, as the backend keeps one: each answer is
  // read afresh from the server.
  XwaylandFocus focus;
  for (const Case& c : cases) {
    focusOn(c.focus);
    EXPECT_EQ(focus.focusedOn(c.asked), c.on) << c.what;
  }
}

TEST_F(XwaylandFocusTest, WithoutAnXDisplayThereIsNothingToContradictTheCompositor) {
  focusOn(second);
  const std::string display = ::getenv("DISPLAY");
  ::unsetenv("DISPLAY");
  XwaylandFocus unreachable;
  EXPECT_TRUE(unreachable.focusedOn(first));
  ::setenv("DISPLAY", display.c_str(), 1);
  XwaylandFocus reachable;
  EXPECT_FALSE(reachable.focusedOn(first));
}

}  // namespace
}  // namespace kilvra::testing
