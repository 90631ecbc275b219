#include "window-control/kde/desktop.h"

#include <algorithm>

namespace kilvra::windowcontrol {

std::optional<KWinWindowList> KdeDesktop::windows(bool askedAhead) {
  if (!askedAhead) forgetProcessesAhead();
  auto answer = bus.runScript(listTask(), std::chrono::milliseconds(2000), askedAhead);
  if (!answer) return std::nullopt;
  auto list = parseWindowList(*answer);
  if (!list) return std::nullopt;
  numbers.number(*list);
  listedPids_.clear();
  for (const KWinWindow& window : list->windows) {
    if (window.pid > 0 && std::find(listedPids_.begin(), listedPids_.end(), window.pid) == listedPids_.end()) {
      listedPids_.push_back(window.pid);
    }
  }
  return list;
}

void KdeDesktop::readProcessesAhead() {
  readAhead_.clear();
  for (std::int32_t pid : listedPids_) readAhead_.emplace(pid, readProcessFacts(pid));
}

ProcessFacts KdeDesktop::processFacts(std::int32_t pid) {
  auto found = readAhead_.find(pid);
  if (found != readAhead_.end()) return found->second;
  return readProcessFacts(pid);
}

}  // namespace kilvra::windowcontrol
