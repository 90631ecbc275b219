#include "window-control/backend.h"

#include <array>

#include "window-control/wlroots/backend.h"
#include "window-control/x11/backend.h"

namespace kilvra::windowcontrol {

std::span<const Backend> backends() {
  static const std::array<Backend, 2> table{wlrootsBackend, x11Backend};
  return table;
}

}  // namespace kilvra::windowcontrol
