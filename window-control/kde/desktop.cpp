#include "window-control/kde/desktop.h"

namespace kilvra::windowcontrol {

std::optional<KWinWindowList> KdeDesktop::windows(bool askedAhead) {
  auto answer = bus.runScript(listTask(), std::chrono::milliseconds(2000), askedAhead);
  if (!answer) return std::nullopt;
  auto list = parseWindowList(*answer);
  if (!list) return std::nullopt;
  numbers.number(*list);
  return list;
}

}  // namespace kilvra::windowcontrol
