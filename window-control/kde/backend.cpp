#include "window-control/kde/backend.h"

#include <cstdlib>
#include <string_view>

#include "window-control/kde/capture.h"
#include "window-control/kde/catalogue.h"
#include "window-control/kde/input.h"
#include "window-control/kde/session.h"
#include "window-control/linux/image_encoder.h"

namespace kilvra::windowcontrol {

namespace {

struct KdeBackend {
  KdeDesktop desktop;
  KdeSession session{desktop};
  KdeCatalogue catalogue{desktop};
  KWinInputPort inputPort{desktop};
  KdeInput input{inputPort};
  KdeCapture capture{desktop};
  LinuxImageEncoder imageEncoder;
};

// The session's own variables say which desktop this is, as they do for any
// desktop client; KWin's scripting must answer too.
bool kdeOnWayland() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  if (!wayland || !*wayland || !desktop) return false;
  bool kde = false;
  std::string_view names(desktop);
  while (!names.empty()) {
    auto colon = names.find(':');
    if (names.substr(0, colon) == "KDE") kde = true;
    if (colon == std::string_view::npos) break;
    names.remove_prefix(colon + 1);
  }
  if (!kde) return false;
  KWinBus bus;
  return bus.scriptingAvailable();
}

std::unique_ptr<OpenedBackend> openKde() {
  auto backend = std::make_shared<KdeBackend>();
  KdeBackend& b = *backend;
  return std::unique_ptr<OpenedBackend>(new OpenedBackend{
      DesktopServices{b.session, b.catalogue, b.input, b.capture, b.imageEncoder},
      [&b](Scheduler& mainThread) {
        // The fake-input connection is made at once and kept: events sent
        // right after connecting were seen to be lost.
        b.desktop.input.connected();
        b.desktop.bus.keepAlive(mainThread);
      },
      // The window script stays loaded in KWin while window-control runs.
      [&b] { b.desktop.bus.unloadScript(); },
      // Text goes out in one batch per chunk, quickly; nothing to cut short.
      nullptr,
      backend,
  });
}

}  // namespace

const Backend kdeBackend{"kde", kdeOnWayland, openKde};

}  // namespace kilvra::windowcontrol
