#pragma once

#include "window-control/fakes/fake_call_log.h"
#include "window-control/services/session.h"

namespace kilvra::windowcontrol {

// A session scripted by the test through its public fields.
class FakeSession : public Session, public FakeService {
 public:
  SystemVersion version{14, 0, 0};
  std::int32_t ownPid = 4242;
  bool screenCapture = true;
  bool accessibility = true;
  std::optional<bool> isLocked = false;  // nothing: the session cannot be reached

  SystemVersion systemVersion() override;
  std::int32_t ownProcessId() override;
  bool screenCaptureGranted() override;
  void requestScreenCapture() override;
  bool accessibilityGranted() override;
  void requestAccessibility() override;
  std::optional<bool> locked() override;
};

}  // namespace kilvra::windowcontrol
