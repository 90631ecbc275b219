#pragma once

#include <optional>

#include "window-control/linux/desktop_entries.h"
#include "window-control/kde/fake_input.h"
#include "window-control/kde/input_method_link.h"
#include "window-control/kde/kwin_bus.h"
#include "window-control/kde/window_list.h"

namespace kilvra::windowcontrol {

// What the four KDE services share: the one bus connection, the one fake
// input connection, the link to the input method, and the numbers given to
// KWin's windows.
struct KdeDesktop {
  KWinBus bus;
  FakeInput input;
  // The project's input method, when the user has made it KWin's.
  InputMethodLink inputMethod{bus};
  WindowNumbers numbers;
  DesktopEntries desktopEntries{DesktopEntries::standardFolders()};

  // Every window KWin manages, front-most first and numbered; nothing when
  // the script cannot be run. `askedAhead`: the session's checks of this
  // same request sent the question (KdeSession::screenAccess).
  std::optional<KWinWindowList> windows(bool askedAhead = false);
  // The script's task for that list.
  static Json listTask() { return Json{{"task", "list"}}; }
};

}  // namespace kilvra::windowcontrol
