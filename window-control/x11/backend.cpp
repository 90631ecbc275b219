#include "window-control/x11/backend.h"

#include <cstdlib>

#include "window-control/linux/image_encoder.h"
#include "window-control/x11/capture.h"
#include "window-control/x11/catalogue.h"
#include "window-control/x11/connection.h"
#include "window-control/x11/input.h"
#include "window-control/x11/session.h"

namespace kilvra::windowcontrol {

namespace {

// One connection shared by the four services.
struct X11Desktop {
  X11Connection connection;
  X11Session session{connection};
  X11Catalogue catalogue{connection};
  X11Input input{connection, catalogue};
  X11Capture capture{connection};
  LinuxImageEncoder imageEncoder;
};

bool displayAnswers() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

std::unique_ptr<OpenedBackend> openX11() {
  auto desktop = std::make_shared<X11Desktop>();
  X11Desktop& d = *desktop;
  return std::unique_ptr<OpenedBackend>(new OpenedBackend{
      DesktopServices{d.session, d.catalogue, d.input, d.capture, d.imageEncoder},
      [&d](Scheduler& mainThread) {
        // Idle keyboard bindings are given back by jobs on the main queue;
        // what an earlier run that was killed left borrowed goes back first.
        d.input.setScheduler(mainThread);
        // In a Wayland session the display is XWayland's.
        if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) d.input.setXWayland();
        d.input.repairKeyboard();
      },
      [&d] { d.input.restoreKeyboard(); },
      // From the signal thread: a text being typed stops at its next batch.
      [&d] { d.input.endTyping(); },
      desktop,
  });
}

}  // namespace

const Backend x11Backend{"x11", displayAnswers, openX11};

}  // namespace kilvra::windowcontrol
