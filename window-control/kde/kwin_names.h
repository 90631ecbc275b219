#pragma once

#include <string>

namespace kilvra::windowcontrol {

// The D-Bus names window-control uses on KWin, in one place. Plasma 5
// (KWin 5.27) is what the tests run; Plasma 6 renamed a few of them and
// is untested: where the two differ both are listed and the first one that
// answers is used. The script's own names (clientList / windowList,
// activeClient / activeWindow) are chosen the same way inside the script.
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
};

const KWinNames& kwinNames();

// The object of a loaded script: style 0 is Plasma 5's "/<id>", style 1
// Plasma 6's "/Scripting/Script<id>" (untested).
std::string scriptObjectPath(int style, int id);

}  // namespace kilvra::windowcontrol
