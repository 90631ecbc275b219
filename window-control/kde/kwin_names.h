#pragma once

#include <array>
#include <string>

namespace kilvra::windowcontrol {

// What differs between KWin generations, newest first. KWin 6 (Plasma 6)
// renamed the scripting names (workspace.windowList() and
// workspace.activeWindow for 5.27's clientList() and activeClient) and
// serves a loaded script at /Scripting/Script<id> instead of /<id>. The
// script is given both pairs of names and uses the first its KWin has; the
// object path that answers on the first run is used from then on.
struct KWinGeneration {
  int plasma;
  const char* windowList;
  const char* activeWindow;
  const char* scriptObjectPrefix;
};

// The D-Bus names window-control uses on KWin, in one place. (KWin 5 gives a
// window's class in lower case, "xterm"; KWin 6 as the client set it,
// "XTerm", as X11 and GNOME do; window-control passes it on as KWin gives it.)
struct KWinNames {
  const char* service;
  const char* scriptingPath;
  const char* scriptingInterface;
  const char* scriptInterface;
  const char* screenshotService;
  const char* screenshotPath;
  const char* screenshotInterface;
  const char* layoutService;
  const char* layoutPath;
  const char* layoutInterface;
  std::array<KWinGeneration, 2> generations;
};

const KWinNames& kwinNames();

// The object of a loaded script in generation `style` of kwinNames().generations.
std::string scriptObjectPath(int style, int id);

}  // namespace kilvra::windowcontrol
