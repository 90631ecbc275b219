#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "window-control/linux/application_identity.h"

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

  // Reads /proc for the processes of the last list while KWin answers the
  // list asked ahead (each window's process mostly stays from one list to
  // the next); read within the request, they are as fresh as facts read
  // after KWin's answer. Kept only for this request's list.
  void readProcessesAhead();
  // A process's facts: the ones read ahead in this request, else read now.
  ProcessFacts processFacts(std::int32_t pid);
  void forgetProcessesAhead() { readAhead_.clear(); }

 private:
  std::vector<std::int32_t> listedPids_;
  std::map<std::int32_t, ProcessFacts> readAhead_;
};

}  // namespace kilvra::windowcontrol
