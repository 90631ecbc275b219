#pragma once

#include <map>

#include "window-control/gnome/shell_client.h"
#include "window-control/services/window_source.h"

namespace kilvra::windowcontrol {

// What the input side needs to know of a window beyond the seam: whether it
// is an XWayland window, and its X window. Fixed for a window's life, so
// remembering it is no cache of the desktop's state.
struct WindowKind {
  bool x11 = false;
  std::uint64_t xWindow = 0;
};

// The windows GNOME Shell manages, through the extension. A window is on
// screen when it is on the active workspace, not minimized, and has a size
// (the shell lists a window before its first frame, at 0 x 0). Its id is the
// shell's window id, which the shell never reuses. Applications are the
// processes that own windows, named by the shell's own application lookup
// (its desktop entry) or else their executable.
class GnomeCatalogue final : public WindowSource {
 public:
  explicit GnomeCatalogue(GnomeShellClient& shell) : shell_(shell) {}

  Result<std::vector<PlatformWindow>> shareableWindows() override;
  std::vector<std::optional<RunningApplication>> owningApplications(const std::vector<PlatformWindow>& windows) override;
  std::optional<double> launchDate(std::int32_t pid) override;
  std::vector<RunningApplication> runningApplications() override;
  std::optional<std::vector<AccessibleWindow>> accessibleWindows(std::int32_t pid) override;

  // The kind of a window the shell has listed; nothing for one never listed.
  std::optional<WindowKind> kindOf(std::uint64_t window) const;

 private:
  // `asked`: the list the lock check before a list asked for (see GnomeShellClient::askWindows).
  Result<std::vector<ShellWindow>> windows(bool asked = false);

  GnomeShellClient& shell_;
  std::vector<ShellWindow> justListed_;
  std::map<std::uint64_t, WindowKind> kinds_;
};

}  // namespace kilvra::windowcontrol
