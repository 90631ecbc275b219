#include "window-control/permissions.h"

#include "window-control/parameters.h"

namespace kilvra::wc {

bool unlocked(Desktop& desktop) {
  auto session = desktop.sessionDictionary();
  if (!session) return false;
  auto entry = session->find(screenIsLockedKey);
  if (entry == session->end()) return true;
  if (const bool* locked = std::get_if<bool>(&entry->second)) return !*locked;
  return true;
}

Json permissions(Desktop& desktop) {
  bool screenCapture = desktop.screenCaptureGranted();
  bool accessibility = desktop.accessibilityGranted();
  bool isUnlocked = unlocked(desktop);
  return Json{{"screenCapture", screenCapture}, {"accessibility", accessibility}, {"unlocked", isUnlocked}};
}

Json requestPermissions(Desktop& desktop, const Json& request) {
  if (readFlag(request, "screenCapture").value_or(false)) desktop.requestScreenCapture();
  if (readFlag(request, "accessibility").value_or(false)) desktop.requestAccessibility();
  return permissions(desktop);
}

}  // namespace kilvra::wc
