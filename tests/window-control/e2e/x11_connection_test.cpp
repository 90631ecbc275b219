// X11Connection's error traps against a real X server: a trap reports the
// errors of the requests made while it lives, and a trap inside another
// neither takes nor hides the outer one's.
#include <cstdlib>
#include <gtest/gtest.h>

#include "tests/support/xvfb.h"

// After gtest: Xlib's macros (None, ...) clash with its names.
#include "window-control/x11/connection.h"

namespace kilvra::testing {
namespace {

using windowcontrol::X11Connection;

// A request the server answers with BadWindow: no window has this id.
void failingRequest(Display* display) { XMapWindow(display, 0x7fffff0); }
void goodRequest(Display* display) { XMapWindow(display, DefaultRootWindow(display)); }

TEST(X11Connection, NestedTrapsEachReportTheErrorsOfTheirOwnRequests) {
  XvfbDisplay xvfb;
  ::setenv("DISPLAY", xvfb.name().c_str(), 1);
  X11Connection connection;
  Display* display = connection.display();
  ASSERT_NE(display, nullptr);
  struct Case {
    const char* name;
    bool outerBefore, inner, outerAfter;  // which requests fail
    bool innerFails, outerFails;
  };
  const Case cases[] = {
      {"nothing fails", false, false, false, false, false},
      {"the outer trap's request before the inner trap", true, false, false, false, true},
      {"the inner trap's request", false, true, false, true, false},
      {"the outer trap's request after the inner trap", false, false, true, false, true},
      {"both", true, true, false, true, true},
  };
  for (const Case& c : cases) {
    X11Connection::ErrorTrap outer(connection);
    (c.outerBefore ? failingRequest : goodRequest)(display);
    {
      X11Connection::ErrorTrap inner(connection);
      (c.inner ? failingRequest : goodRequest)(display);
      EXPECT_EQ(inner.failed(), c.innerFails) << c.name;
    }
    (c.outerAfter ? failingRequest : goodRequest)(display);
    EXPECT_EQ(outer.failed(), c.outerFails) << c.name;
  }
  // A trap opened afterwards starts clean.
  X11Connection::ErrorTrap fresh(connection);
  EXPECT_FALSE(fresh.failed());
}

}  // namespace
}  // namespace kilvra::testing
