/*
 * Lends a pool of key codes to keysyms and takes them back once idle. Both functions return the
 * code and keysym pairs that changed, with a ready time built from the last presses of the keys
 * they touched; lastPress is read but never set here.
 */
#include "window-control/spare_keys.h"

#include <algorithm>
#include <set>

namespace kilvra::wc {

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
  // Work on a copy, so that running out of keys leaves the pool as it was.
  std::vector<SpareKey> next = pool;
  SpareKeyChanges out;
  std::set<std::uint8_t> taken;
  // Bindings already in place are reserved first; otherwise an early miss could evict a keysym
  // wanted later in the list.
  for (unsigned long keysym : wanted) {
    if (auto* key = holding(next, keysym)) taken.insert(key->code);
  }
  for (unsigned long keysym : wanted) {
    if (holding(next, keysym)) continue;
    SpareKey* oldest = nullptr;
    for (auto& key : next) {
      if (taken.count(key.code)) continue;
      if (!oldest || key.lastPress < oldest->lastPress) oldest = &key;
    }
    if (!oldest) return std::nullopt;
    taken.insert(oldest->code);
    // With a hold of 50 ms and reused keys last pressed at 100 and 120 ms, ready becomes 170 ms.
    out.ready = std::max(out.ready, oldest->lastPress + hold);
    oldest->keysym = keysym;
    out.changes.emplace_back(oldest->code, keysym);
  }
  pool = std::move(next);
  return out;
}

SpareKeyChanges releaseSpareKeys(std::vector<SpareKey>& pool, std::chrono::steady_clock::time_point now,
                                 std::chrono::milliseconds idle, std::chrono::milliseconds hold) {
  SpareKeyChanges out;
  for (auto& key : pool) {
    if (key.keysym == 0 || now - key.lastPress < idle) continue;
    out.ready = std::max(out.ready, key.lastPress + hold);
    key.keysym = 0;
    out.changes.emplace_back(key.code, 0);
  }
  return out;
}

}  // namespace kilvra::wc
