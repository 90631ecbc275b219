#include "window-control/kde/desktop.h"

namespace kilvra::windowcontrol {

std::optional<KWinWindowList> KdeDesktop::windows() {
  auto answer = bus.runScript(listTask());
  if (!answer) return std::nullopt;
  auto list = parseWindowList(*answer);
  if (!list) return std::nullopt;
  numbers.number(*list);
  return list;
}

}  // namespace kilvra::windowcontrol
