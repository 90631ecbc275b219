#include "window-control/kde/kwin_names.h"

namespace kilvra::windowcontrol {

const KWinNames& kwinNames() {
  static const KWinNames names{
      "org.kde.KWin",
      "/Scripting",
      "org.kde.kwin.Scripting",
      "org.kde.kwin.Script",
      "org.kde.KWin.ScreenShot2",
      "/org/kde/KWin/ScreenShot2",
      "org.kde.KWin.ScreenShot2",
      "org.kde.keyboard",
      "/Layouts",
      "org.kde.KeyboardLayouts",
      {{
          {6, "windowList", "activeWindow", "/Scripting/Script"},
          {5, "clientList", "activeClient", "/"},
      }},
  };
  return names;
}

std::string scriptObjectPath(int style, int id) {
  const auto& generations = kwinNames().generations;
  return generations[static_cast<std::size_t>(style) % generations.size()].scriptObjectPrefix + std::to_string(id);
}

}  // namespace kilvra::windowcontrol
