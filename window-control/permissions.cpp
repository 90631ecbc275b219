#include "window-control/permissions.h"

#include "window-control/parameters.h"

namespace kilvra::windowcontrol {

bool unlocked(Session& session) {
  auto description = session.sessionDictionary();
  if (!description) return false;
  auto entry = description->find(screenIsLockedKey);
  if (entry == description->end()) return true;
  if (const bool* locked = std::get_if<bool>(&entry->second)) return !*locked;
  return true;
}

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
