#include "window-control/x11/keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <array>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "window-control/keyboard_state.h"
#include "window-control/process_info.h"
#include "window-control/x11/properties.h"

namespace kilvra::windowcontrol {

namespace {

using Clock = std::chrono::steady_clock;

// How long a mapping change may take to show before typing gives up.
constexpr std::chrono::milliseconds mappingDeadline{500};

// The root-window property that records borrowed keycodes (borrowed_keys.h).
constexpr const char* recordName = "_KILVRA_BORROWED_KEYS";

// The longest record read back; far more than 256 keycodes' lines.
constexpr long recordLimitWords = 1 << 18;

// The keysym that types `c`, and whether Control must be held for it.
std::pair<KeySym, bool> keysymOf(char32_t c) {
  switch (c) {
    case U'\t': return {XK_Tab, false};
    case U'\n':
    case U'\r': return {XK_Return, false};
    case 0x1B: return {XK_Escape, false};
    case 0x7F: return {XK_BackSpace, false};
    case 0x1C: return {XK_backslash, true};
    case 0x1D: return {XK_bracketright, true};
    case 0x1E: return {XK_asciicircum, true};
    case 0x1F: return {XK_underscore, true};
    default: break;
  }
  if (c >= 0x01 && c <= 0x1A) return {XK_a + (c - 1), true};
  // Latin-1 characters have keysyms of the same value; all others the Unicode range.
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return {c, false};
  return {0x01000000 + c, false};
}

// A slot is one shift level of a spare keycode: the first two typed
// without and with Shift, the third and fourth the same with the level-three
// key held.
constexpr int slotsPerCode = 4;
std::uint8_t codeOf(std::uint16_t slot) { return static_cast<std::uint8_t>(slot / slotsPerCode); }
int levelOf(std::uint16_t slot) { return slot % slotsPerCode; }
std::uint16_t slotOf(int code, int level) { return static_cast<std::uint16_t>(code * slotsPerCode + level); }

// The column of the core keyboard map that shows a level of a key with one
// group: the server lists such a row as L1 L2 L1 L2 L3 L4.
int columnOf(int level) { return level < 2 ? level : level + 2; }

// The index of a key type with four levels chosen by Shift and `level3`
// alone (FOUR_LEVEL on common maps); -1 when the map has none.
int fourLevelType(XkbDescPtr xkb, unsigned level3) {
  if (!xkb || !xkb->map) return -1;
  for (int index = 0; index < xkb->map->num_types; ++index) {
    const XkbKeyTypeRec& type = xkb->map->types[index];
    if (type.num_levels != 4 || type.mods.mask != (ShiftMask | level3) || type.preserve) continue;
    unsigned levelOfMods[4] = {0, 0, 0, 0};  // the level each combination selects, by (shift, level3)
    bool clean = true;
    for (int entry = 0; entry < type.map_count; ++entry) {
      const XkbKTMapEntryRec& map = type.map[entry];
      if (!map.active) continue;
      const unsigned mods = map.mods.mask;
      if ((mods & ~(ShiftMask | level3)) != 0 || mods == 0) {
        clean = false;
        continue;
      }
      levelOfMods[((mods & ShiftMask) ? 1 : 0) | ((mods & level3) ? 2 : 0)] = map.level;
    }
    if (clean && levelOfMods[1] == 1 && levelOfMods[2] == 2 && levelOfMods[3] == 3) return index;
  }
  return -1;
}

std::string bootId() {
  std::ifstream file("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(file, id);
  return id.empty() ? "unknown" : id;
}

std::optional<std::uint64_t> startTicksOf(std::int32_t pid) {
  auto stat = readProcessStat(pid);
  if (!stat) return std::nullopt;
  return stat->startTicks;
}

}  // namespace

X11Keyboard::X11Keyboard(X11Connection& connection) : connection_(connection) {
  owner_.boot = bootId();
  owner_.pid = static_cast<std::int32_t>(getpid());
  owner_.startTicks = startTicksOf(owner_.pid).value_or(0);
}

X11Keyboard::~X11Keyboard() { restore(); }

bool X11Keyboard::available() {
  Display* display = connection_.display();
  return display && refresh(display) && xtest_;
}

bool X11Keyboard::readKeymap(Display* display) {
  X11Connection::ErrorTrap trap(connection_);
  int width = 0;
  KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode_), maxCode_ - minCode_ + 1, &width);
  if (!syms || trap.failed() || width <= 0) {
    if (syms) XFree(syms);
    return false;
  }
  width_ = width;
  keymap_.assign(syms, syms + static_cast<std::size_t>(maxCode_ - minCode_ + 1) * width);
  XFree(syms);
  modifiers_.assign(static_cast<std::size_t>(maxCode_ - minCode_ + 1), 0);
  if (XModifierKeymap* map = XGetModifierMapping(display)) {
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
      const int code = map->modifiermap[i];
      if (code >= minCode_ && code <= maxCode_) modifiers_[code - minCode_] |= 1u << (i / map->max_keypermod);
    }
    XFreeModifiermap(map);
  }
  return true;
}

KeySym X11Keyboard::symbolAt(int code, int level) const {
  const auto keyRow = row(code);
  const auto column = static_cast<std::size_t>(columnOf(level));
  return column < keyRow.size() ? keyRow[column] : NoSymbol;
}

std::vector<unsigned long> X11Keyboard::row(int code) const {
  if (code < minCode_ || code > maxCode_ || width_ <= 0) return {};
  auto start = keymap_.begin() + static_cast<std::ptrdiff_t>(code - minCode_) * width_;
  return {start, start + width_};
}

unsigned X11Keyboard::modifierMask(KeyCode code) const {
  if (code < minCode_ || code > maxCode_) return 0;
  return modifiers_[code - minCode_];
}

bool X11Keyboard::refresh(Display* display) {
  if (display != display_) {
    // A new connection (perhaps to the same server): the pool is kept and
    // checked against what the server holds below.
    display_ = display;
    int event, error, major, minor;
    xtest_ = XTestQueryExtension(display, &event, &error, &major, &minor);
    XDisplayKeycodes(display, &minCode_, &maxCode_);
  }
  if (!readKeymap(display)) return false;
  const auto record = readRecord(display);
  std::set<std::uint8_t> others;
  for (const auto& key : record) {
    if (!(key.owner == owner_)) others.insert(key.code);
  }
  std::set<std::uint8_t> modifierCodes;
  for (int code = minCode_; code <= maxCode_; ++code) {
    if (modifiers_[code - minCode_]) modifierCodes.insert(static_cast<std::uint8_t>(code));
  }
  const auto spare = spareKeycodes(keymap_, width_, minCode_, modifierCodes, others);
  othersCodes_ = others;
  // Levels three and four take a key that sets a modifier for them and a
  // key type that the server already knows; without them two levels remain.
  level3Code_ = 0;
  for (int code = minCode_; code <= maxCode_ && width_ > 0; ++code) {
    if (keymap_[(code - minCode_) * width_] == XK_ISO_Level3_Shift && modifiers_[code - minCode_] &&
        !(modifiers_[code - minCode_] & (ShiftMask | LockMask | ControlMask)) &&
        !others.count(static_cast<std::uint8_t>(code))) {
      level3Code_ = static_cast<KeyCode>(code);
      break;
    }
  }
  // The key types are read again only when the map has changed (a new
  // layout brings new symbols; each request reads the symbols anyway).
  if (!level3Code_) {
    fourLevelType_ = -1;
  } else if (keymap_ != typesReadWith_ || modifierMask(level3Code_) != typesLevel3_) {
    fourLevelType_ = -1;
    typesReadWith_ = keymap_;
    typesLevel3_ = modifierMask(level3Code_);
    if (XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask, XkbUseCoreKbd)) {
      fourLevelType_ = fourLevelType(xkb, modifierMask(level3Code_));
      XkbFreeKeyboard(xkb, 0, True);
    }
  }
  const int levels = fourLevelType_ >= 0 ? 4 : std::min(width_, 2);
  // A binding stays ours while its keycode still holds its symbol; a keycode
  // that someone else changed meanwhile is no longer ours to give back.
  std::set<std::uint8_t> ours;
  for (const auto& binding : pool_) {
    const std::uint8_t code = codeOf(binding.slot);
    if (binding.keysym != NoSymbol && !others.count(code) && code >= minCode_ && code <= maxCode_ &&
        symbolAt(code, levelOf(binding.slot)) == binding.keysym) {
      ours.insert(code);
    }
  }
  std::vector<Binding> pool;
  for (auto binding : pool_) {
    const std::uint8_t code = codeOf(binding.slot);
    const bool free = std::find(spare.begin(), spare.end(), code) != spare.end();
    const bool bound = ours.count(code) && symbolAt(code, levelOf(binding.slot)) == binding.keysym;
    if (!bound) binding.keysym = NoSymbol;
    // A level that can no longer be typed stays only until it is given back.
    if ((ours.count(code) || free) && (levelOf(binding.slot) < levels || bound)) pool.push_back(binding);
  }
  // The first two levels of every keycode come first: a text with few
  // characters to bind needs no level-three key, which a client that reads
  // only the core map would take for Mode_switch.
  for (int level = 0; level < levels; ++level) {
    for (std::uint8_t code : spare) {
      if (!bindingAt(slotOf(code, level))) pool.push_back(Binding{slotOf(code, level), NoSymbol, {}});
    }
  }
  pool_ = std::move(pool);
  shiftCode_ = controlCode_ = 0;
  for (int code = minCode_; code <= maxCode_; ++code) {
    const unsigned mask = modifiers_[code - minCode_];
    const KeySym first = keymap_[(code - minCode_) * width_];
    if (!shiftCode_ && first == XK_Shift_L && (mask & ShiftMask)) shiftCode_ = static_cast<KeyCode>(code);
    if (!controlCode_ && first == XK_Control_L && (mask & ControlMask)) controlCode_ = static_cast<KeyCode>(code);
  }
  return true;
}

std::optional<X11Keyboard::Key> X11Keyboard::mapped(KeySym keysym) const {
  if (keysym == NoSymbol) return std::nullopt;
  for (const auto& binding : pool_) {
    if (binding.keysym == keysym) {
      const int level = levelOf(binding.slot);
      return Key{codeOf(binding.slot), (level & 1) != 0, false, (level & 2) != 0};
    }
  }
  // Another process's binding goes back when that process is done with it,
  // which may be before a client has read this stroke: never pressed here.
  for (int shift = 0; shift < 2 && shift < width_; ++shift) {
    for (int code = minCode_; code <= maxCode_; ++code) {
      bool inPool = std::any_of(pool_.begin(), pool_.end(), [&](const Binding& b) { return codeOf(b.slot) == code; });
      if (!inPool && !othersCodes_.count(static_cast<std::uint8_t>(code)) &&
          keymap_[(code - minCode_) * width_ + shift] == keysym) {
        return Key{static_cast<KeyCode>(code), shift == 1, false, false};
      }
    }
  }
  return std::nullopt;
}

X11Keyboard::Binding* X11Keyboard::bindingOf(KeySym keysym) {
  for (auto& binding : pool_) {
    if (binding.keysym == keysym) return &binding;
  }
  return nullptr;
}

X11Keyboard::Binding* X11Keyboard::bindingAt(std::uint16_t slot) {
  for (auto& binding : pool_) {
    if (binding.slot == slot) return &binding;
  }
  return nullptr;
}

std::set<std::uint8_t> X11Keyboard::boundCodes() const {
  std::set<std::uint8_t> codes;
  for (const auto& binding : pool_) {
    if (binding.keysym != NoSymbol) codes.insert(codeOf(binding.slot));
  }
  return codes;
}

bool X11Keyboard::runs(const KeyOwner& owner) const {
  return owner == owner_ || ownerRuns(owner, owner_.boot, startTicksOf);
}

std::vector<BorrowedKey> X11Keyboard::readRecord(Display* display) {
  X11Connection::ErrorTrap trap(connection_);
  auto text = readBytes(display, DefaultRootWindow(display), connection_.atom(recordName), XA_STRING, recordLimitWords);
  if (!text || trap.failed()) return {};
  return parseBorrowedKeys(*text);
}

void X11Keyboard::writeRecord(Display* display, const std::vector<BorrowedKey>& record) {
  const Atom property = connection_.atom(recordName);
  if (record.empty()) {
    XDeleteProperty(display, DefaultRootWindow(display), property);
    return;
  }
  const std::string text = formatBorrowedKeys(record);
  XChangeProperty(display, DefaultRootWindow(display), property, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

std::vector<BorrowedKey> X11Keyboard::withOurs(const std::vector<BorrowedKey>& record,
                                               const std::set<std::uint8_t>& ours) const {
  std::vector<BorrowedKey> next;
  for (const auto& key : record) {
    if (!(key.owner == owner_) || ours.count(key.code)) next.push_back(key);
  }
  for (std::uint8_t code : ours) {
    const bool known = std::any_of(next.begin(), next.end(),
                                   [&](const BorrowedKey& key) { return key.owner == owner_ && key.code == code; });
    if (!known) next.push_back(BorrowedKey{owner_, code, row(code)});
  }
  return next;
}

std::vector<BorrowedKey> X11Keyboard::repairGrabbed(Display* display) {
  auto record = readRecord(display);
  if (record.empty() || !readKeymap(display)) return record;
  auto plan = planKeyRepair(record, [&](const KeyOwner& owner) { return runs(owner); },
                            [&](std::uint8_t code) { return row(code); });
  for (auto& key : plan.restore) {
    key.original.resize(static_cast<std::size_t>(width_), NoSymbol);
    XChangeKeyboardMapping(display, key.code, width_, key.original.data(), 1);
  }
  if (plan.kept.size() != record.size()) writeRecord(display, plan.kept);
  if (!plan.restore.empty()) readKeymap(display);
  return plan.kept;
}

void X11Keyboard::repair() {
  Display* display = connection_.display();
  if (!display) return;
  if (display != display_) {
    display_ = display;
    int event, error, major, minor;
    xtest_ = XTestQueryExtension(display, &event, &error, &major, &minor);
    XDisplayKeycodes(display, &minCode_, &maxCode_);
  }
  X11Connection::ErrorTrap trap(connection_);
  XGrabServer(display);
  repairGrabbed(display);
  XUngrabServer(display);
  XSync(display, False);
}

bool X11Keyboard::bind(Display* display, const std::vector<KeySym>& wanted) {
  auto plan = bindSpareKeys(pool_, wanted, holdTime);
  if (!plan) return false;
  if (plan->changes.empty()) return true;
  // A keycode pressed lately keeps its symbol until the hold time is over
  // and the client has read the strokes, however late that is.
  const auto ready = std::max(plan->ready, readyAfterReads(display, plan->ready - holdTime));
  if (ready > Clock::now()) std::this_thread::sleep_until(ready);
  return change(display, plan->changes);
}

Clock::time_point X11Keyboard::readyAfterReads(Display* display, Clock::time_point pressed) {
  const auto ready = waitForReaders(display);
  const auto now = Clock::now();
  while (!reads_.empty() && reads_.front() + 2 * readDeadline < now) reads_.erase(reads_.begin());
  // What a client has read it still translates one event after another:
  // the read that took in the last press is given readHold.
  if (pressed == Clock::time_point{}) return ready;
  auto read = std::lower_bound(reads_.begin(), reads_.end(), pressed);
  return read == reads_.end() ? ready : std::max(ready, *read + readHold);
}

void X11Keyboard::noteRecipient(Display* display) {
  X11Connection::ErrorTrap trap(connection_);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // The pid the client names only chooses whose socket is watched: a false
  // one at worst makes the wait longer, never shorter than the hold.
  pid_t pid = 0;
  if (focus != None && focus != PointerRoot) {
    if (Window client = clientWindowOf(connection_, display, focus)) {
      pid = static_cast<pid_t>(readCardinal(display, client, connection_.atom("_NET_WM_PID")).value_or(0));
    }
  }
  const auto now = Clock::now();
  for (auto& recipient : recipients_) {
    if (recipient.pid == pid) {
      recipient.sent = now;
      recipient.seenEmpty = false;
      return;
    }
  }
  if (!lastQueue_ || lastQueue_->pid() != pid) lastQueue_ = ClientQueue::find(ConnectionNumber(display), pid);
  recipients_.push_back(Recipient{pid, lastQueue_, now, false});
}

Clock::time_point X11Keyboard::waitForReaders(Display* display) {
  // The server writes a client's events out together with the replies of a
  // round, and may not have finished the last strokes' round when the reply
  // to their sync came: one more round trip makes sure it has.
  if (!recipients_.empty()) XSync(display, False);
  const auto deadline = Clock::now() + readDeadline;
  Clock::time_point unconfirmed{};
  for (;;) {
    bool waiting = false;
    for (auto recipient = recipients_.begin(); recipient != recipients_.end();) {
      if (!recipient->queue) {
        unconfirmed = std::max(unconfirmed, recipient->sent + holdTime);
        recipient = recipient->sent + holdTime <= Clock::now() ? recipients_.erase(recipient) : recipient + 1;
        continue;
      }
      const auto pending = recipient->queue->pending();
      // Seen empty twice, a little apart: the server may still have been
      // writing the last strokes the first time.
      if (!pending || *pending == 0) {
        if (recipient->seenEmpty) {
          reads_.insert(std::upper_bound(reads_.begin(), reads_.end(), recipient->emptySince), recipient->emptySince);
          recipient = recipients_.erase(recipient);
          continue;
        }
        recipient->seenEmpty = true;
        recipient->emptySince = Clock::now();
      } else {
        recipient->seenEmpty = false;
      }
      waiting = true;
      ++recipient;
    }
    if (!waiting || Clock::now() >= deadline) return unconfirmed;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool X11Keyboard::change(Display* display, const Changes& changes) {
  X11Connection::ErrorTrap trap(connection_);
  XGrabServer(display);
  // Under the grab no other client can read or change the record or the map
  // between the checks below and the change.
  auto record = repairGrabbed(display);
  for (const auto& [slot, keysym] : changes) {
    if (keysym == NoSymbol) continue;
    const std::uint8_t code = codeOf(slot);
    const auto current = row(code);
    const bool empty = std::all_of(current.begin(), current.end(), [](unsigned long s) { return s == NoSymbol; });
    bool ours = false, others = false;
    for (const auto& key : record) {
      if (key.code != code) continue;
      (key.owner == owner_ ? ours : others) = true;
    }
    if (others || (!empty && !ours)) {
      XUngrabServer(display);
      XSync(display, False);
      believeServer(changes);
      return false;
    }
  }
  std::set<std::uint8_t> during = boundCodes();
  for (const auto& change : changes) during.insert(codeOf(change.first));
  // Recorded before the map changes, so that a kill in between leaves a
  // record the next start can repair.
  const auto before = withOurs(record, during);
  writeRecord(display, before);
  writeRows(display, changes, before);
  writeRecord(display, withOurs(before, boundCodes()));
  XUngrabServer(display);
  if (trap.failed() || !waitUntilApplied(display, changes)) {
    believeServer(changes);
    return false;
  }
  return true;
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
  // derives every key's type from its symbols anew) would not do.
  if (allEmpty) {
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
        ok = XkbChangeMap(display, xkb, &mapChanges);
      }
      XkbFreeKeyboard(xkb, 0, True);
      if (ok) return;
    }
  }
  // Without XKB: one core request per run of neighbouring keycodes, so that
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

Delivery X11Keyboard::send(Display* display, unsigned ownMods, bool borrowed, const std::function<bool()>& stillFocused,
                           const std::function<void()>& strokes) {
  // Grabbing the server makes the focus test, the state test and the
  // strokes one step that no other client can come between.
  XGrabServer(display);
  Delivery result = Delivery::heldBack;
  if (stillFocused()) {
    XkbStateRec xkb{};
    std::optional<NeutralState> neutral;
    if (XkbGetState(display, XkbUseCoreKbd, &xkb) == Success) {
      neutral = neutralStateFor(KeyboardState{xkb.base_mods, xkb.latched_mods, xkb.locked_mods, xkb.base_group,
                                              xkb.latched_group, xkb.locked_group},
                                ownMods);
    }
    result = Delivery::failed;
    if (neutral) {
      // The server handles this client's requests in order, so the strokes
      // meet the neutral state and the user's locks come back right after.
      if (neutral->unlockMods) XkbLockModifiers(display, XkbUseCoreKbd, neutral->unlockMods, 0);
      if (neutral->lockedGroup) XkbLockGroup(display, XkbUseCoreKbd, 0);
      strokes();
      if (neutral->unlockMods) XkbLockModifiers(display, XkbUseCoreKbd, neutral->unlockMods, neutral->unlockMods);
      if (neutral->lockedGroup) XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(neutral->lockedGroup));
      result = Delivery::delivered;
    }
  }
  XUngrabServer(display);
  XSync(display, False);
  // Looked up after the grab: finding the client's socket reads /proc.
  if (borrowed && result == Delivery::delivered) noteRecipient(display);
  return result;
}

void X11Keyboard::press(Display* display, const Key& key) {
  if (key.control) XTestFakeKeyEvent(display, controlCode_, True, CurrentTime);
  if (key.level3) XTestFakeKeyEvent(display, level3Code_, True, CurrentTime);
  if (key.shift) XTestFakeKeyEvent(display, shiftCode_, True, CurrentTime);
  XTestFakeKeyEvent(display, key.code, True, CurrentTime);
  XTestFakeKeyEvent(display, key.code, False, CurrentTime);
  if (key.shift) XTestFakeKeyEvent(display, shiftCode_, False, CurrentTime);
  if (key.level3) XTestFakeKeyEvent(display, level3Code_, False, CurrentTime);
  if (key.control) XTestFakeKeyEvent(display, controlCode_, False, CurrentTime);
}

Delivery X11Keyboard::type(const std::u32string& text, const std::function<bool()>& stillFocused) {
  Display* display = connection_.display();
  if (!display || !refresh(display) || !xtest_) return Delivery::failed;
  struct Rearm {
    X11Keyboard& keyboard;
    ~Rearm() { keyboard.scheduleRestore(); }
  } rearm{*this};
  std::vector<std::pair<KeySym, bool>> strokes;
  for (char32_t c : text) strokes.push_back(keysymOf(c));
  std::size_t start = 0;
  while (start < strokes.size()) {
    // Another window-control may have borrowed keycodes since the last batch.
    if (start > 0 && !refresh(display)) return Delivery::failed;
    // As many characters as the pool can bind at once, normally all of them.
    std::vector<KeySym> wanted;
    std::size_t end = start;
    for (; end < strokes.size(); ++end) {
      KeySym keysym = strokes[end].first;
      bool known = std::find(wanted.begin(), wanted.end(), keysym) != wanted.end();
      if (known || mapped(keysym)) {
        if (!known && bindingOf(keysym)) wanted.push_back(keysym);
        continue;
      }
      if (wanted.size() == pool_.size()) break;
      wanted.push_back(keysym);
    }
    if (end == start || !bind(display, wanted)) return Delivery::failed;
    std::vector<Key> keys;
    for (std::size_t i = start; i < end; ++i) {
      auto key = mapped(strokes[i].first);
      if (!key || (key->shift && !shiftCode_) || (key->level3 && !level3Code_) || (strokes[i].second && !controlCode_)) {
        return Delivery::failed;
      }
      key->control = strokes[i].second;
      keys.push_back(*key);
    }
    auto sent = send(display, 0, !wanted.empty(), stillFocused, [&] {
      for (const auto& key : keys) press(display, key);
    });
    if (sent != Delivery::delivered) return sent;
    const auto now = Clock::now();
    for (KeySym keysym : wanted) {
      if (auto* binding = bindingOf(keysym)) binding->lastPress = now;
    }
    start = end;
  }
  return Delivery::delivered;
}

Delivery X11Keyboard::stroke(KeySym keysym, const std::vector<KeySym>& modifiers, const std::function<bool()>& stillFocused) {
  Display* display = connection_.display();
  if (!display || !refresh(display) || !xtest_) return Delivery::failed;
  struct Rearm {
    X11Keyboard& keyboard;
    ~Rearm() { keyboard.scheduleRestore(); }
  } rearm{*this};
  // Every modifier asked for must be a key of the map that sets a modifier;
  // one that cannot be produced fails the stroke before anything is sent.
  std::vector<KeyCode> held;
  unsigned ownMods = 0;
  for (KeySym modifier : modifiers) {
    auto code = mapped(modifier);
    if (!code || code->shift || !modifierMask(code->code)) return Delivery::failed;
    held.push_back(code->code);
    ownMods |= modifierMask(code->code);
  }
  if (!mapped(keysym) && !bind(display, {keysym})) return Delivery::failed;
  auto key = mapped(keysym);
  if (!key) return Delivery::failed;
  // A symbol found only on the shift level needs Shift unless it is held already.
  const bool addShift = key->shift && !(ownMods & ShiftMask);
  if (addShift && !shiftCode_) return Delivery::failed;
  // A symbol bound on the third or fourth level of a spare keycode needs the level-three key.
  if (key->level3 && !level3Code_) return Delivery::failed;
  auto sent = send(display, ownMods, bindingOf(keysym) != nullptr, stillFocused, [&] {
    for (KeyCode code : held) XTestFakeKeyEvent(display, code, True, CurrentTime);
    if (key->level3) XTestFakeKeyEvent(display, level3Code_, True, CurrentTime);
    if (addShift) XTestFakeKeyEvent(display, shiftCode_, True, CurrentTime);
    XTestFakeKeyEvent(display, key->code, True, CurrentTime);
    XTestFakeKeyEvent(display, key->code, False, CurrentTime);
    if (addShift) XTestFakeKeyEvent(display, shiftCode_, False, CurrentTime);
    if (key->level3) XTestFakeKeyEvent(display, level3Code_, False, CurrentTime);
    for (auto code = held.rbegin(); code != held.rend(); ++code) XTestFakeKeyEvent(display, *code, False, CurrentTime);
  });
  if (sent == Delivery::delivered) {
    if (auto* binding = bindingOf(keysym)) binding->lastPress = Clock::now();
  }
  return sent;
}

// A client that reads its events late (a busy machine) translates them with
// the map as it is then; the last ones typed get the whole lifetime before
// their keycodes go back, rather than the shorter hold of a rebinding.
// An ending does not wait for clients to read as well: the process must be
// gone within two seconds of being told to end.
void X11Keyboard::restore() { restoreIdle(std::chrono::milliseconds(0), idleLifetime, false); }

void X11Keyboard::restoreIdle(std::chrono::milliseconds idle, std::chrono::milliseconds hold, bool waitForRead) {
  if (!display_ || connection_.lost() || connection_.display() != display_ || !refresh(display_)) return;
  auto plan = releaseSpareKeys(pool_, Clock::now(), idle, hold);
  if (plan.changes.empty()) return;
  const auto ready = waitForRead ? std::max(plan.ready, readyAfterReads(display_, Clock::now())) : plan.ready;
  if (ready > Clock::now()) std::this_thread::sleep_until(ready);
  if (!change(display_, plan.changes)) {
    // Tried again a whole lifetime later rather than at once.
    for (const auto& change : plan.changes) {
      if (Binding* binding = bindingAt(change.first)) binding->lastPress = Clock::now();
    }
  }
}

void X11Keyboard::scheduleRestore() {
  if (!scheduler_) return;
  if (timer_) scheduler_->cancel(*timer_);
  timer_.reset();
  std::optional<Clock::time_point> due;
  for (const auto& binding : pool_) {
    if (binding.keysym != NoSymbol) due = std::min(due.value_or(Clock::time_point::max()), binding.lastPress + idleLifetime);
  }
  if (!due) return;
  const auto delay = std::max<Clock::duration>(*due - Clock::now(), std::chrono::milliseconds(0)) + std::chrono::milliseconds(20);
  timer_ = scheduler_->after(delay, [this] {
    timer_.reset();
    restoreIdle(idleLifetime);
    scheduleRestore();
  });
}

}  // namespace kilvra::windowcontrol
