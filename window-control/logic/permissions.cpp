#include "window-control/logic/permissions.h"

#include "window-control/logic/parameters.h"

namespace kilvra::windowcontrol {

bool unlocked(Session& session) { return unlocked(session.locked()); }

bool unlocked(std::optional<bool> locked) { return locked.has_value() && !*locked; }

Json permissions(Session& session) {
  bool screenCapture = session.screenCaptureGranted();
  bool accessibility = session.accessibilityGranted();
  bool isUnlocked = unlocked(session);
  return Json{{"screenCapture", screenCapture}, {"accessibility", accessibility}, {"unlocked", isUnlocked}};
}

Json requestPermissions(Session& session, const Json& request) {
  if (readFlag(request, "screenCapture").value_or(false)) session.requestScreenCapture();
  if (readFlag(request, "accessibility").value_or(false)) session.requestAccessibility();
  return permissions(session);
}

}  // namespace kilvra::windowcontrol
