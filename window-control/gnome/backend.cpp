#include "window-control/gnome/backend.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "window-control/gnome/capture.h"
#include "window-control/gnome/catalogue.h"
#include "window-control/gnome/input.h"
#include "window-control/gnome/session.h"
#include "window-control/gnome/shell_client.h"
#include "window-control/linux/image_encoder.h"
#include "window-control/x11/catalogue.h"
#include "window-control/x11/connection.h"
#include "window-control/x11/input.h"

namespace kilvra::windowcontrol {

namespace {

// XWayland's display, for typing into XWayland windows.
struct XWaylandTyping {
  X11Connection connection;
  X11Catalogue catalogue{connection};
  X11Input input{connection, catalogue};
};

// One bus connection shared by the four services.
struct GnomeDesktop {
  GnomeShellClient shell;
  GnomeSession session{shell};
  GnomeCatalogue catalogue{shell};
  std::unique_ptr<XWaylandTyping> xwayland;
  GnomeInput input;
  GnomeCapture capture{shell};
  LinuxImageEncoder imageEncoder;

  explicit GnomeDesktop(std::unique_ptr<XWaylandTyping> x)
      : xwayland(std::move(x)),
        input(shell, catalogue,
              xwayland ? GnomeInput::X11Typing([this](std::int32_t pid, std::uint64_t window, const KeyStroke& stroke) {
                return xwayland->input.deliverKeys(pid, window, stroke);
              })
                       : GnomeInput::X11Typing(),
              xwayland ? GnomeInput::X11RequestStart([this] { xwayland->input.startRequest(); })
                       : GnomeInput::X11RequestStart()) {}
};

// The desktop's own session variables say whether this is GNOME on Wayland.
bool gnomeOnWayland() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return wayland && *wayland && desktop && std::strstr(desktop, "GNOME");
}

// The extension answers, or refuses this process (a copy of window-control
// that is not the installed one): either way the desktop is GNOME's, and a
// refused copy is refused everything rather than left to drive XWayland's
// windows behind the extension's back, which would also report two
// consents that differ.
bool extensionAnswers() {
  if (!gnomeOnWayland()) return false;
  GnomeShellClient shell;
  auto status = shell.status();
  return status.ok() || status.failure().domain == GnomeShellClient::notAllowed;
}

std::unique_ptr<OpenedBackend> openGnome() {
  std::unique_ptr<XWaylandTyping> xwayland;
  if (const char* display = std::getenv("DISPLAY"); display && *display) xwayland = std::make_unique<XWaylandTyping>();
  auto desktop = std::make_shared<GnomeDesktop>(std::move(xwayland));
  GnomeDesktop& d = *desktop;
  return std::unique_ptr<OpenedBackend>(new OpenedBackend{
      DesktopServices{d.session, d.catalogue, d.input, d.capture, d.imageEncoder},
      [&d](Scheduler& mainThread) {
        if (!d.xwayland) return;
        d.xwayland->input.setScheduler(mainThread);
        d.xwayland->input.setXWayland();
        d.xwayland->input.repairKeyboard();
      },
      [&d] {
        if (d.xwayland) d.xwayland->input.restoreKeyboard();
      },
      nullptr,
      desktop,
  });
}

}  // namespace

const Backend gnomeBackend{"gnome", extensionAnswers, openGnome};

}  // namespace kilvra::windowcontrol
