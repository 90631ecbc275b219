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
  };
  return names;
}

std::string scriptObjectPath(int style, int id) {
  return (style == 0 ? "/" : "/Scripting/Script") + std::to_string(id);
}

}  // namespace kilvra::windowcontrol
