#include "window-control/session_description.h"

namespace kilvra::windowcontrol {

SessionDictionary describeSession(std::optional<bool> lockedHint, std::optional<bool> screenSaverActive) {
  SessionDictionary session;
  if (lockedHint || screenSaverActive) {
    session[screenIsLockedKey] = lockedHint.value_or(false) || screenSaverActive.value_or(false);
  }
  return session;
}

}  // namespace kilvra::windowcontrol
