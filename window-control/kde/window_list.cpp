#include "window-control/kde/window_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

namespace kilvra::windowcontrol {

namespace {

template <class T>
bool read(const Json& entry, const char* key, T& into) {
  auto found = entry.find(key);
  if (found == entry.end()) return false;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!found->is_string()) return false;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!found->is_boolean()) return false;
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!found->is_number() || !std::isfinite(found->template get<double>())) return false;
  } else {
    if (!found->is_number_integer()) return false;
  }
  into = found->template get<T>();
  return true;
}

std::optional<KWinWindow> parseWindow(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  KWinWindow window;
  bool complete = read(entry, "id", window.id) && read(entry, "pid", window.pid) && read(entry, "title", window.title) &&
                  read(entry, "x", window.frame.x) && read(entry, "y", window.frame.y) &&
                  read(entry, "width", window.frame.width) && read(entry, "height", window.frame.height);
  if (!complete || window.id.empty()) return std::nullopt;
  read(entry, "resourceClass", window.resourceClass);
  read(entry, "desktopFile", window.desktopFile);
  read(entry, "normal", window.normal);
  read(entry, "dialog", window.dialog);
  read(entry, "special", window.special);
  read(entry, "skipTaskbar", window.skipTaskbar);
  read(entry, "minimized", window.minimized);
  read(entry, "hidden", window.hidden);
  read(entry, "onDesktop", window.onDesktop);
  read(entry, "stacking", window.stacking);
  std::int64_t x11 = 0;
  if (read(entry, "x11", x11) && x11 > 0 && x11 <= UINT32_MAX) window.x11 = static_cast<std::uint32_t>(x11);
  return window;
}

}  // namespace

std::optional<KWinWindowList> parseWindowList(const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto windows = answer.find("windows");
  if (windows == answer.end() || !windows->is_array()) return std::nullopt;
  KWinWindowList list;
  read(answer, "active", list.active);
  for (const Json& entry : *windows) {
    if (auto window = parseWindow(entry)) list.windows.push_back(std::move(*window));
  }
  // KWin names each window once. An id named twice cannot be told apart
  // from the other window of that id (which of them is where, and which
  // one a number would prove), so neither is kept.
  std::map<std::string, int> named;
  for (const KWinWindow& window : list.windows) ++named[window.id];
  std::erase_if(list.windows, [&](const KWinWindow& window) { return named[window.id] > 1; });
  std::stable_sort(list.windows.begin(), list.windows.end(),
                   [](const KWinWindow& a, const KWinWindow& b) { return a.stacking > b.stacking; });
  return list;
}

bool onScreen(const KWinWindow& window) { return window.onDesktop && !window.minimized && !window.hidden; }

const KWinWindow* windowAt(const KWinWindowList& list, double x, double y) {
  for (const KWinWindow& window : list.windows) {
    if (!onScreen(window)) continue;
    const Rect& frame = window.frame;
    if (x >= frame.x && y >= frame.y && x < frame.x + frame.width && y < frame.y + frame.height) return &window;
  }
  return nullptr;
}

void WindowNumbers::number(KWinWindowList& list) {
  std::map<std::string, std::uint32_t> kept;
  for (KWinWindow& window : list.windows) {
    auto known = numbers_.find(window.id);
    std::uint32_t number = known != numbers_.end() ? known->second : next_++;
    kept.emplace(window.id, number);
    window.number = number;
  }
  numbers_ = std::move(kept);
}

std::optional<std::string> WindowNumbers::idOf(std::uint32_t number) const {
  for (const auto& [id, known] : numbers_) {
    if (known == number) return id;
  }
  return std::nullopt;
}

}  // namespace kilvra::windowcontrol
