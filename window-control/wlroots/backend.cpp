#include "window-control/wlroots/backend.h"

#include "window-control/linux/image_encoder.h"
#include "window-control/wlroots/capture.h"
#include "window-control/wlroots/catalogue.h"
#include "window-control/wlroots/input.h"
#include "window-control/wlroots/session.h"

namespace kilvra::windowcontrol {
namespace {

using namespace wlroots;

// sway's IPC socket and the one Wayland connection, shared by the four services.
struct WlrootsDesktop {
  explicit WlrootsDesktop(std::string socket) : desktop{SwayIpc(std::move(socket)), WaylandClient::connect(), {}} {}
  SwayDesktop desktop;
  WlrootsSession session{desktop};
  WlrootsCatalogue catalogue{desktop};
  SwayInputPort inputPort{desktop};
  WlrootsInput input{inputPort};
  WlrootsCapture capture{desktop};
  LinuxImageEncoder imageEncoder;
};

bool swayAnswers() {
  auto path = swaySocketPath();
  if (!path) return false;
  SwayIpc ipc(*path);
  return ipc.answers();
}

std::unique_ptr<OpenedBackend> openWlroots() {
  auto desktop = std::make_shared<WlrootsDesktop>(swaySocketPath().value_or(""));
  WlrootsDesktop& d = *desktop;
  // The virtual keyboard and pointer live as long as the process: every
  // stroke and click goes out whole, so nothing is left held at an ending.
  return std::unique_ptr<OpenedBackend>(new OpenedBackend{
      DesktopServices{d.session, d.catalogue, d.input, d.capture, d.imageEncoder},
      [](Scheduler&) {},
      [] {},
      // Typing goes out a batch of at most 20 characters at a time, each
      // waited for: nothing long runs that an ending would need to stop.
      {},
      desktop,
  });
}

}  // namespace

const Backend wlrootsBackend{"sway", swayAnswers, openWlroots};

}  // namespace kilvra::windowcontrol
