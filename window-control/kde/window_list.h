#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/output.h"
#include "window-control/services/window_source.h"

namespace kilvra::windowcontrol {

// One window as the KWin script describes it.
struct KWinWindow {
  std::string id;  // KWin's internal id, a UUID in braces
  std::uint32_t number = 0;  // window-control's number for it (see WindowNumbers)
  std::int32_t pid = 0;
  std::string title;
  Rect frame;
  std::string resourceClass;
  std::string desktopFile;
  bool normal = false;
  bool dialog = false;
  bool special = false;
  bool skipTaskbar = false;
  bool minimized = false;
  bool hidden = false;
  bool onDesktop = true;
  std::int64_t stacking = 0;  // higher is nearer the front
  std::uint32_t x11 = 0;      // the X window of an XWayland window; 0 for a Wayland one
};

// The script's answer to "list": every window, front-most first, and the
// active one's id ("" when none).
struct KWinWindowList {
  std::vector<KWinWindow> windows;
  std::string active;
};

// Reads the script's answer; nothing when it is not one. Windows with a
// malformed entry are left out, and so are both of two entries that name
// the same id.
std::optional<KWinWindowList> parseWindowList(const Json& answer);

// Whether the window shows on the screen: on the current desktop, neither
// minimized nor hidden.
bool onScreen(const KWinWindow& window);

// The window that shows at (x, y): the front-most on-screen window whose
// frame holds the point; nothing when none does.
const KWinWindow* windowAt(const KWinWindowList& list, double x, double y);

// KWin names windows by UUID; the host's window ids are 32-bit numbers.
// Each window gets the next number the first time it is seen and keeps it
// for its life; numbers are never reused. Windows that have gone are
// forgotten, so the table holds only the windows that exist.
class WindowNumbers {
 public:
  // Numbers the windows of `list` (in place) and forgets the others.
  void number(KWinWindowList& list);
  // The KWin id of a number still known; nothing otherwise.
  std::optional<std::string> idOf(std::uint32_t number) const;

 private:
  std::map<std::string, std::uint32_t> numbers_;
  std::uint32_t next_ = 1;
};

}  // namespace kilvra::windowcontrol
