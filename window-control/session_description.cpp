/*
 * Reduces two optional lock reports to one boolean by reading an absent one as false.
 */
#include "window-control/session_description.h"

namespace kilvra::windowcontrol {

bool lockedBy(std::optional<bool> lockedHint, std::optional<bool> screenSaverActive) {
  return lockedHint.value_or(false) || screenSaverActive.value_or(false);
}

}  // namespace kilvra::windowcontrol
