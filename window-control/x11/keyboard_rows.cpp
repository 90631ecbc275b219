// X11Keyboard's changes of the map: binding keysyms to spare slots and giving
// them back, in one XKB map change recorded on the root window first, and
// trusted once the server reports it.
#include "window-control/x11/keyboard.h"

#include <X11/XKBlib.h>
#include <algorithm>
#include <array>
#include <thread>

#include "window-control/x11/keyboard_slots.h"

namespace kilvra::windowcontrol {

using namespace keyboard;

namespace {

// How long a mapping change may take to show before typing gives up.
constexpr std::chrono::milliseconds mappingDeadline{500};

}  // namespace

bool X11Keyboard::bind(Display* display, const std::vector<KeySym>& wanted) {
  auto plan = bindSpareKeys(pool_, wanted, std::chrono::milliseconds(0));
  if (!plan) return false;
  if (plan->changes.empty()) return true;
  // A keycode changes only once every client sent strokes has read and
  // handled them, however late that is; when that cannot be seen, the
  // bindings stay as they are. A slot not pressed since the clients were
  // last seen to have done so holds nothing they may still translate: it
  // needs no new look.
  const bool unread = std::any_of(plan->changes.begin(), plan->changes.end(),
                                  [&](const auto& change) { return unreadSlots_.count(change.first) != 0; });
  if (unread && !waitForReaders(display)) {
    believeServer(plan->changes);
    return false;
  }
  return change(display, plan->changes) && waitForMapRead(display);
}

bool X11Keyboard::change(Display* display, const Changes& requested) {
  X11Connection::ErrorTrap trap(connection_);
  grab(display);
  // Under the grab no other client can read or change the record or the map
  // between the checks below and the change.
  XSync(display, False);
  noteMapChanges(display);
  auto record = repairGrabbed(display);
  auto recordedRow = [&](std::uint8_t code) {
    const auto now = trimmedRow(row(code));
    if (now.empty()) return true;
    for (const auto& key : record) {
      if (!(key.owner == owner_) || key.code != code) continue;
      return std::any_of(key.bound.begin(), key.bound.end(),
                         [&](const std::vector<unsigned long>& bound) { return trimmedRow(bound) == now; });
    }
    return false;
  };
  Changes changes;
  for (const auto& change : requested) {
    const std::uint8_t code = codeOf(change.first);
    bool others = false;
    for (const auto& key : record) others = others || (key.code == code && !(key.owner == owner_));
    // A keycode that holds anything but what this process bound there (the
    // user's new layout, another program's keys) is not touched: a binding
    // fails, a giving back is dropped.
    if (others || !recordedRow(code)) {
      if (change.second == NoSymbol) continue;
      ungrab(display);
      XSync(display, False);
      believeServer(requested);
      return false;
    }
    changes.push_back(change);
  }
  // The rows a keycode may hold: the one it holds and the one it is getting.
  auto eitherRow = [&](std::uint8_t code) {
    std::vector<std::vector<unsigned long>> rows;
    if (auto now = trimmedRow(row(code)); !now.empty()) rows.push_back(now);
    if (auto next = rowToBe(code); !next.empty() && (rows.empty() || rows.front() != next)) rows.push_back(next);
    return rows;
  };
  if (changes.empty()) {
    writeRecord(display, withOurs(record, boundCodes(), eitherRow));
    ungrab(display);
    XSync(display, False);
    return true;
  }
  std::set<std::uint8_t> during = boundCodes();
  for (const auto& change : changes) during.insert(codeOf(change.first));
  // Recorded before the map changes, so that a kill in between leaves a
  // record the next start can repair.
  const auto before = withOurs(record, during, eitherRow);
  writeRecord(display, before);
  writeRows(display, changes, before);
  // The server applies the change at once; the rows read back are recorded
  // as they are (together with the ones meant, should it not have yet).
  readKeymap(display);
  writeRecord(display, withOurs(before, boundCodes(), eitherRow));
  ungrab(display);
  if (trap.failed() || !waitUntilApplied(display, changes)) {
    believeServer(changes);
    return false;
  }
  return true;
}

std::vector<unsigned long> X11Keyboard::rowToBe(std::uint8_t code) {
  std::array<KeySym, slotsPerCode> symbols{};
  for (int level = 0; level < slotsPerCode; ++level) {
    if (Binding* binding = bindingAt(slotOf(code, level))) symbols[level] = binding->keysym;
  }
  if (std::all_of(symbols.begin(), symbols.end(), [](KeySym s) { return s == NoSymbol; })) return {};
  // One group, which the core map shows in the columns of the second as
  // well: G1L1 G1L2 G2L1 G2L2 G1L3 G1L4 G2L3 G2L4, as far as the map is wide.
  std::vector<unsigned long> keyRow = {symbols[0], symbols[1], symbols[0], symbols[1]};
  if (symbols[2] != NoSymbol || symbols[3] != NoSymbol) {
    keyRow.insert(keyRow.end(), {symbols[2], symbols[3], symbols[2], symbols[3]});
    keyRow.resize(std::min(keyRow.size(), static_cast<std::size_t>(std::max(width_, 6))));
  }
  return trimmedRow(keyRow);
}

void X11Keyboard::writeRows(Display* display, const Changes& changes, const std::vector<BorrowedKey>& before) {
  // The row each keycode gets: the symbols of its slots as the levels of
  // one group, or the row it held before it was borrowed.
  using Levels = std::array<KeySym, slotsPerCode>;
  auto levelSymbols = [&](std::uint8_t code) {
    Levels symbols{};
    for (int level = 0; level < slotsPerCode; ++level) {
      if (Binding* binding = bindingAt(slotOf(code, level))) symbols[level] = binding->keysym;
    }
    return symbols;
  };
  auto anyBound = [](const Levels& symbols) {
    return std::any_of(symbols.begin(), symbols.end(), [](KeySym s) { return s != NoSymbol; });
  };
  auto upperBound = [](const Levels& symbols) { return symbols[2] != NoSymbol || symbols[3] != NoSymbol; };
  auto rowOf = [&](std::uint8_t code) {
    const auto symbols = levelSymbols(code);
    std::vector<KeySym> keyRow(static_cast<std::size_t>(upperBound(symbols) ? std::max(width_, 6) : width_), NoSymbol);
    if (anyBound(symbols)) {
      for (int level = 0; level < slotsPerCode; ++level) {
        if (static_cast<std::size_t>(columnOf(level)) < keyRow.size()) keyRow[columnOf(level)] = symbols[level];
      }
      if (upperBound(symbols)) {
        keyRow[2] = symbols[0];
        keyRow[3] = symbols[1];
      }
      return keyRow;
    }
    for (const auto& key : before) {
      if (key.owner == owner_ && key.code == code) {
        std::copy_n(key.original.begin(), std::min(key.original.size(), keyRow.size()), keyRow.begin());
      }
    }
    return keyRow;
  };
  std::set<std::uint8_t> codes;
  for (const auto& change : changes) codes.insert(codeOf(change.first));
  // Given back, a keycode gets its original row, which XKB can only write
  // as no group at all when it was empty (always so for a spare keycode).
  const bool allEmpty = std::all_of(codes.begin(), codes.end(), [&](std::uint8_t code) {
    auto keyRow = rowOf(code);
    return anyBound(levelSymbols(code)) ||
           std::all_of(keyRow.begin(), keyRow.end(), [](KeySym s) { return s == NoSymbol; });
  });
  // One XKB map change for all keycodes: clients get one notification and
  // read the map once per batch. The keys between them are written back as
  // the server holds them, types included, which the core request (which
  // derives every key's type from its symbols anew) would not do. Some
  // servers refuse it with an error and change nothing (Xwayland 22.1); the
  // core request then writes the same rows, and so does every later change
  // on this connection.
  if (allEmpty && xkbRowsTaken_) {
    if (XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd)) {
      XkbMapChangesRec mapChanges{};
      // Resizing a key's symbols looks at its actions too: spare keys have
      // none, which an empty local table says.
      bool ok = XkbAllocServerMap(xkb, XkbKeyActionsMask, 0) == Success;
      for (std::uint8_t code : codes) {
        const auto symbols = levelSymbols(code);
        const bool four = upperBound(symbols);
        if (four && fourLevelType_ < 0) ok = false;
        int types[XkbNumKbdGroups] = {four ? fourLevelType_ : XkbTwoLevelIndex};
        if (!anyBound(symbols)) {
          ok = ok && XkbChangeTypesOfKey(xkb, code, 0, XkbGroup1Mask, types, &mapChanges) == Success;
          continue;
        }
        ok = ok && XkbChangeTypesOfKey(xkb, code, 1, XkbGroup1Mask, types, &mapChanges) == Success;
        const int count = four ? 4 : 2;
        if (ok && XkbKeyNumSyms(xkb, code) >= count) std::copy_n(symbols.begin(), count, XkbKeySymsPtr(xkb, code));
      }
      if (ok) {
        // XkbChangeTypesOfKey notes neither a key given no group nor a
        // second key far from the first, so the range is set here.
        int first = 255, last = 0;
        for (std::uint8_t code : codes) {
          first = std::min<int>(first, code);
          last = std::max<int>(last, code);
        }
        mapChanges.changed = XkbKeySymsMask;
        mapChanges.first_key_sym = static_cast<KeyCode>(first);
        mapChanges.num_key_syms = static_cast<unsigned char>(last - first + 1);
        // Still under the caller's grab: the round trip the trap makes lets
        // no other client in, and whatever the server does with the change
        // (the core request's included) is among this process's own requests.
        X11Connection::ErrorTrap refused(connection_);
        ok = XkbChangeMap(display, xkb, &mapChanges);
        if (ok && refused.failed()) {
          ok = false;
          xkbRowsTaken_ = false;
        }
      }
      XkbFreeKeyboard(xkb, 0, True);
      if (ok) return;
    }
  }
  // Otherwise: one core request per run of neighbouring keycodes, so that
  // no other key is rewritten.
  const std::vector<std::uint8_t> sorted(codes.begin(), codes.end());
  for (std::size_t start = 0; start < sorted.size();) {
    std::size_t end = start + 1;
    while (end < sorted.size() && sorted[end] == sorted[end - 1] + 1) ++end;
    std::vector<KeySym> rows;
    std::size_t rowWidth = static_cast<std::size_t>(width_);
    for (std::size_t i = start; i < end; ++i) rowWidth = std::max(rowWidth, rowOf(sorted[i]).size());
    for (std::size_t i = start; i < end; ++i) {
      auto keyRow = rowOf(sorted[i]);
      keyRow.resize(rowWidth, NoSymbol);
      rows.insert(rows.end(), keyRow.begin(), keyRow.end());
    }
    XChangeKeyboardMapping(display, sorted[start], static_cast<int>(rowWidth), rows.data(),
                           static_cast<int>(end - start));
    start = end;
  }
}

bool X11Keyboard::waitUntilApplied(Display* display, const Changes& changes) {
  // The change is only trusted once the server reports it back.
  const auto deadline = Clock::now() + mappingDeadline;
  for (;;) {
    if (!readKeymap(display)) return false;
    bool applied = true;
    for (const auto& [slot, keysym] : changes) applied = applied && symbolAt(codeOf(slot), levelOf(slot)) == keysym;
    if (applied) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void X11Keyboard::believeServer(const Changes& changes) {
  for (const auto& [slot, keysym] : changes) {
    if (Binding* binding = bindingAt(slot)) binding->keysym = symbolAt(codeOf(slot), levelOf(slot));
  }
}

}  // namespace kilvra::windowcontrol
