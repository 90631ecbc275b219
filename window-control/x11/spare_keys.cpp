#include "window-control/x11/spare_keys.h"

#include <algorithm>
#include <set>

namespace kilvra::windowcontrol {

namespace {

SpareKey* holding(std::vector<SpareKey>& pool, unsigned long keysym) {
  for (auto& key : pool) {
    if (key.keysym == keysym) return &key;
  }
  return nullptr;
}

}  // namespace

std::optional<SpareKeyChanges> bindSpareKeys(std::vector<SpareKey>& pool, const std::vector<unsigned long>& wanted,
                                             std::chrono::milliseconds hold) {
  std::vector<SpareKey> next = pool;
  SpareKeyChanges out;
  std::set<std::uint16_t> taken;
  for (unsigned long keysym : wanted) {
    if (auto* key = holding(next, keysym)) taken.insert(key->slot);
  }
  for (unsigned long keysym : wanted) {
    if (holding(next, keysym)) continue;
    SpareKey* oldest = nullptr;
    for (auto& key : next) {
      if (taken.count(key.slot)) continue;
      if (!oldest || key.lastPress < oldest->lastPress) oldest = &key;
    }
    if (!oldest) return std::nullopt;
    taken.insert(oldest->slot);
    out.ready = std::max(out.ready, oldest->lastPress + hold);
    oldest->keysym = keysym;
    out.changes.emplace_back(oldest->slot, keysym);
  }
  pool = std::move(next);
  return out;
}

std::vector<std::uint8_t> spareKeycodes(const std::vector<unsigned long>& keymap, int width, int minCode,
                                        const std::set<std::uint8_t>& modifiers, const std::set<std::uint8_t>& taken) {
  std::vector<std::uint8_t> spare;
  if (width <= 0) return spare;
  const std::size_t codes = keymap.size() / static_cast<std::size_t>(width);
  for (std::size_t index = 0; index < codes; ++index) {
    const int code = minCode + static_cast<int>(index);
    if (code < 0 || code > 255) continue;
    const auto keycode = static_cast<std::uint8_t>(code);
    if (modifiers.count(keycode) || taken.count(keycode)) continue;
    auto row = keymap.begin() + static_cast<std::ptrdiff_t>(index * width);
    if (std::all_of(row, row + width, [](unsigned long keysym) { return keysym == 0; })) spare.push_back(keycode);
  }
  return spare;
}

SpareKeyChanges releaseSpareKeys(std::vector<SpareKey>& pool, std::chrono::steady_clock::time_point now,
                                 std::chrono::milliseconds idle, std::chrono::milliseconds hold) {
  SpareKeyChanges out;
  for (auto& key : pool) {
    if (key.keysym == 0 || now - key.lastPress < idle) continue;
    out.ready = std::max(out.ready, key.lastPress + hold);
    key.keysym = 0;
    out.changes.emplace_back(key.slot, 0);
  }
  return out;
}

}  // namespace kilvra::windowcontrol
