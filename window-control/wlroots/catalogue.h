#pragma once

#include "window-control/linux/desktop_entries.h"
#include "window-control/services/window_source.h"
#include "window-control/wlroots/desktop.h"

namespace kilvra::windowcontrol::wlroots {

// sway's windows as get_tree reports them, fresh on every call: the views
// sway shows now, front-most first, each named by its container id, with
// the client's pid (Wayland and XWayland windows alike), its title and its
// content rectangle in layout coordinates. Applications are the processes
// behind them, named by their desktop entries where one matches the app_id
// or window class.
class WlrootsCatalogue final : public WindowSource {
 public:
  explicit WlrootsCatalogue(SwayDesktop& desktop)
      : desktop_(desktop), entries_(DesktopEntries::standardFolders()) {}

  Result<std::vector<PlatformWindow>> shareableWindows() override;
  std::vector<std::optional<RunningApplication>> owningApplications(
      const std::vector<PlatformWindow>& windows) override;
  std::optional<double> launchDate(std::int32_t pid) override;
  std::vector<RunningApplication> runningApplications() override;
  std::optional<std::vector<AccessibleWindow>> accessibleWindows(std::int32_t pid) override;

 private:
  // `entries`: the desktop entries, read once for all the windows of a list.
  std::optional<RunningApplication> application(std::int32_t pid, const std::string& applicationName,
                                                const std::vector<DesktopEntry>& entries);

  SwayDesktop& desktop_;
  DesktopEntries entries_;
};

// The desktop entry whose file is named `appId`.desktop: a Wayland
// window's app_id names its application's entry so, by the shell's
// convention. Nothing when there is none.
const DesktopEntry* entryNamed(const std::vector<DesktopEntry>& entries, const std::string& appId);

// A view as the window list gives it.
PlatformWindow platformWindow(const SwayView& view);

}  // namespace kilvra::windowcontrol::wlroots
