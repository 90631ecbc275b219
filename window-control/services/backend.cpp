#include "window-control/services/backend.h"

namespace kilvra::windowcontrol {

const Backend& chooseBackend(std::span<const Backend> table) {
  for (const Backend& backend : table) {
    if (backend.usable()) return backend;
  }
  return table.back();
}

}  // namespace kilvra::windowcontrol
