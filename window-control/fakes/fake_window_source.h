#pragma once

#include <functional>
#include <map>

#include "window-control/fakes/fake_call_log.h"
#include "window-control/services/window_source.h"

namespace kilvra::windowcontrol {

// A window source scripted by the test through its public fields, with a
// hook to change the desktop in the middle of a request.
class FakeWindowSource : public WindowSource, public FakeService {
 public:
  Result<std::vector<PlatformWindow>> windows = std::vector<PlatformWindow>{};
  std::vector<RunningApplication> applications;  // launchDate and owningApplications search this list
  // An application missing here has no accessible windows.
  std::map<std::int32_t, std::optional<std::vector<AccessibleWindow>>> accessible;
  // Called before each answer of shareableWindows.
  std::function<void()> beforeShareableWindows;

  Result<std::vector<PlatformWindow>> shareableWindows() override;
  std::vector<std::optional<RunningApplication>> owningApplications(const std::vector<PlatformWindow>& windows) override;
  std::optional<double> launchDate(std::int32_t pid) override;
  std::vector<RunningApplication> runningApplications() override;
  std::optional<std::vector<AccessibleWindow>> accessibleWindows(std::int32_t pid) override;

 private:
  std::optional<RunningApplication> application(std::int32_t pid) const;
};

}  // namespace kilvra::windowcontrol
