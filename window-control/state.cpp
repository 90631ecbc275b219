/*
 * Wires the program's state to the services it is given and fills the key code table at
 * construction.
 */
#include "window-control/state.h"

#include "window-control/input.h"

namespace kilvra::wc {

WindowControl::WindowControl(DesktopServices services)
    : session(services.session),
      windowSource(services.windowSource),
      focusInput(services.focusInput),
      windowCapture(services.windowCapture),
      keyCodes(makeKeyCodes()) {}

}  // namespace kilvra::wc
