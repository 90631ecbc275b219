/*
 * Answers session questions from public fields, logging each call first. Requesting a permission
 * leaves a log entry and nothing else: the granted flags stay as they were, so a test that wants
 * consent to follow must flip them itself.
 */
#include "window-control/fakes/fake_session.h"

namespace kilvra::windowcontrol {

SystemVersion FakeSession::systemVersion() {
  record("systemVersion");
  return version;
}

std::int32_t FakeSession::ownProcessId() {
  record("ownProcessId");
  return ownPid;
}

bool FakeSession::screenCaptureGranted() {
  record("screenCaptureGranted");
  return screenCapture;
}

void FakeSession::requestScreenCapture() { record("requestScreenCapture"); }

bool FakeSession::accessibilityGranted() {
  record("accessibilityGranted");
  return accessibility;
}

void FakeSession::requestAccessibility() { record("requestAccessibility"); }

std::optional<bool> FakeSession::locked() {
  record("locked");
  return isLocked;
}

}  // namespace kilvra::windowcontrol
