#include "window-control/state.h"

#include "window-control/input.h"

namespace kilvra::wc {

WindowControl::WindowControl(Desktop& desktopServices) : desktop(desktopServices), keyCodes(makeKeyCodes()) {}

}  // namespace kilvra::wc
