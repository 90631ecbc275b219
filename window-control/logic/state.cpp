#include "window-control/logic/state.h"

namespace kilvra::windowcontrol {

WindowControl::WindowControl(DesktopServices services)
    : session(services.session),
      windowSource(services.windowSource),
      focusInput(services.focusInput),
      windowCapture(services.windowCapture),
      imageEncoder(services.imageEncoder) {}

}  // namespace kilvra::windowcontrol
