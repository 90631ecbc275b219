#pragma once

#include "window-control/kde/desktop.h"
#include "window-control/services/window_source.h"

namespace kilvra::windowcontrol {

// KWin's windows as the catalogue wants them, read afresh by the KWin
// script on every call: the windows on the current desktop that are neither
// minimized nor hidden, front-most first; the owner's pid is the one KWin
// knows from the client's connection (XWayland windows included). An
// application is named by its desktop entry (KWin's desktop file name for
// Wayland clients, else the window class or executable), else by its
// executable and window class.
class KdeCatalogue final : public WindowSource {
 public:
  explicit KdeCatalogue(KdeDesktop& desktop) : desktop_(desktop) {}

  Result<std::vector<PlatformWindow>> shareableWindows() override;
  std::vector<std::optional<RunningApplication>> owningApplications(const std::vector<PlatformWindow>& windows) override;
  std::optional<double> launchDate(std::int32_t pid) override;
  std::vector<RunningApplication> runningApplications() override;
  std::optional<std::vector<AccessibleWindow>> accessibleWindows(std::int32_t pid) override;

 private:
  // `entries`: the desktop entries, looked at once for the whole list.
  RunningApplication application(const KWinWindowList& list, std::int32_t pid,
                                 const std::vector<DesktopEntry>& entries);

  KdeDesktop& desktop_;
  // The list shareableWindows read, for owningApplications right after it.
  std::optional<KWinWindowList> last_;
};

}  // namespace kilvra::windowcontrol
