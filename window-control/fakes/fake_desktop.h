#pragma once

#include "window-control/fakes/fake_call_log.h"
#include "window-control/fakes/fake_focus_input.h"
#include "window-control/fakes/fake_session.h"
#include "window-control/fakes/fake_window_capture.h"
#include "window-control/fakes/fake_window_source.h"
#include "window-control/logic/state.h"

namespace kilvra::windowcontrol {

// The four fakes of one desktop, recording into one call log, so that a test
// scripts every service through one object and checks the order of steps
// across them. A copy records into its own log.
class FakeDesktop final : public FakeCallLog,
                          public FakeSession,
                          public FakeWindowSource,
                          public FakeFocusInput,
                          public FakeWindowCapture,
                          public FakeImageEncoder {
 public:
  FakeDesktop() { attach(); }
  FakeDesktop(const FakeDesktop& other)
      : FakeCallLog(other),
        FakeSession(other),
        FakeWindowSource(other),
        FakeFocusInput(other),
        FakeWindowCapture(other),
        FakeImageEncoder(other) {
    attach();
  }
  FakeDesktop& operator=(const FakeDesktop& other) {
    FakeCallLog::operator=(other);
    FakeSession::operator=(other);
    FakeWindowSource::operator=(other);
    FakeFocusInput::operator=(other);
    FakeWindowCapture::operator=(other);
    FakeImageEncoder::operator=(other);
    attach();
    return *this;
  }

  operator DesktopServices() { return {*this, *this, *this, *this, *this}; }

 private:
  void attach() {
    FakeSession::callLog = FakeWindowSource::callLog = FakeFocusInput::callLog = FakeWindowCapture::callLog =
        FakeImageEncoder::callLog = this;
  }
};

}  // namespace kilvra::windowcontrol
