#include "window-control/services/backend.h"

#include <array>

#include "window-control/gnome/backend.h"
#include "window-control/kde/backend.h"
#include "window-control/wlroots/backend.h"
#include "window-control/x11/backend.h"

namespace kilvra::windowcontrol {

std::span<const Backend> backends() {
  static const std::array<Backend, 4> table{gnomeBackend, kdeBackend, wlrootsBackend, x11Backend};
  return table;
}

}  // namespace kilvra::windowcontrol
