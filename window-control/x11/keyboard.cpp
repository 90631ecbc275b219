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

// The longest record read back: one unit past the limit, so that a longer one shows.
constexpr long recordLimitWords = static_cast<long>(borrowedKeysLimit / 4) + 1;

// How often a client that has not read its strokes is looked at again
// before its keycodes go back.
constexpr std::chrono::milliseconds unreadRetry{100};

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

void X11Keyboard::adopt(Display* display) {
  // The pool is kept and checked against what the server holds by refresh().
  display_ = display;
  int event, error, major, minor;
  xtest_ = XTestQueryExtension(display, &event, &error, &major, &minor);
  XDisplayKeycodes(display, &minCode_, &maxCode_);
  // Every change of the map is announced; those this process did not make
  // end the typing of a request (noteMapChanges).
  int opcode = 0;
  xkbEvent_ = -1;
  ownRequests_.clear();
  major = XkbMajorVersion;
  minor = XkbMinorVersion;
  if (XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
    const unsigned mask = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    if (XkbSelectEvents(display, XkbUseCoreKbd, mask, mask)) xkbEvent_ = event;
  }
}

void X11Keyboard::startRequest() {
  Display* display = connection_.display();
  if (!display) return;
  if (display != display_) adopt(display);
  XSync(display, False);
  noteMapChanges(display);
  changedByOthers_ = false;
}

void X11Keyboard::grab(Display* display) {
  grabbedAt_ = NextRequest(display);
  XGrabServer(display);
}

void X11Keyboard::ungrab(Display* display) {
  ownRequests_.emplace_back(grabbedAt_, NextRequest(display));
  XUngrabServer(display);
}

void X11Keyboard::noteMapChanges(Display* display) {
  // An event carries the number of this connection's last request that the
  // server had handled when the event was made. While this process holds
  // the server, only its own requests are handled, so a change whose
  // number lies between a grab and its ungrab is its own; any other was
  // made by another client.
  auto own = [&](unsigned long serial) {
    return std::any_of(ownRequests_.begin(), ownRequests_.end(),
                       [&](const auto& requests) { return serial >= requests.first && serial < requests.second; });
  };
  XEvent event;
  auto take = [](Display*, XEvent* candidate, XPointer self) -> Bool {
    const int xkbEvent = *reinterpret_cast<int*>(self);
    if (candidate->type == MappingNotify) return candidate->xmapping.request != MappingPointer ? True : False;
    if (xkbEvent < 0 || candidate->type != xkbEvent) return False;
    const int kind = reinterpret_cast<XkbAnyEvent*>(candidate)->xkb_type;
    return kind == XkbMapNotify || kind == XkbNewKeyboardNotify ? True : False;
  };
  while (XCheckIfEvent(display, &event, take, reinterpret_cast<XPointer>(&xkbEvent_))) {
    if (!own(event.xany.serial)) changedByOthers_ = true;
  }
  // Whatever was made under the grabs so far has arrived by now.
  ownRequests_.clear();
}

bool X11Keyboard::refresh(Display* display) {
  if (display != display_) adopt(display);
  if (!readKeymap(display)) return false;
  const auto record = readRecord(display);
  std::set<std::uint8_t> others;
  for (const auto& key : record) {
    if (!(key.owner == owner_)) others.insert(key.code);
  }
  // A keycode is ours to give back only while it holds a row this process
  // recorded binding there.
  auto asRecorded = [&](std::uint8_t code) {
    const auto now = trimmedRow(row(code));
    for (const auto& key : record) {
      if (!(key.owner == owner_) || key.code != code) continue;
      return std::any_of(key.bound.begin(), key.bound.end(),
                         [&](const std::vector<unsigned long>& bound) { return trimmedRow(bound) == now; });
    }
    return false;
  };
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
        symbolAt(code, levelOf(binding.slot)) == binding.keysym && asRecorded(code)) {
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

std::vector<BorrowedKey> X11Keyboard::withOurs(
    const std::vector<BorrowedKey>& record, const std::set<std::uint8_t>& ours,
    const std::function<std::vector<std::vector<unsigned long>>(std::uint8_t)>& boundRows) const {
  std::vector<BorrowedKey> next;
  for (const auto& key : record) {
    if (!(key.owner == owner_)) {
      next.push_back(key);
    } else if (ours.count(key.code)) {
      next.push_back(key);
      next.back().bound = boundRows(key.code);
    }
  }
  for (std::uint8_t code : ours) {
    const bool known = std::any_of(next.begin(), next.end(),
                                   [&](const BorrowedKey& key) { return key.owner == owner_ && key.code == code; });
    if (!known) next.push_back(BorrowedKey{owner_, code, row(code), boundRows(code)});
  }
  return next;
}

void X11Keyboard::forgetReturned(Display* display) {
  X11Connection::ErrorTrap trap(connection_);
  grab(display);
  const auto record = readRecord(display);
  const auto held = boundCodes();
  const bool stale = std::any_of(record.begin(), record.end(),
                                 [&](const BorrowedKey& key) { return key.owner == owner_ && !held.count(key.code); });
  if (stale) {
    std::vector<BorrowedKey> next;
    for (const auto& key : record) {
      if (!(key.owner == owner_) || held.count(key.code)) next.push_back(key);
    }
    writeRecord(display, next);
  }
  ungrab(display);
  XSync(display, False);
}

std::vector<BorrowedKey> X11Keyboard::repairGrabbed(Display* display) {
  auto record = readRecord(display);
  if (record.empty() || !readKeymap(display)) return record;
  auto plan = planKeyRepair(record, [&](const KeyOwner& owner) { return runs(owner); },
                            [&](std::uint8_t code) { return row(code); });
  std::vector<KeySym> empty(static_cast<std::size_t>(std::max(width_, 1)), NoSymbol);
  bool blanked = false;
  for (std::uint8_t code : plan.blank) {
    // Never a modifier key, whatever the record says.
    if (code < minCode_ || code > maxCode_ || modifierMask(code)) continue;
    XChangeKeyboardMapping(display, code, static_cast<int>(empty.size()), empty.data(), 1);
    blanked = true;
  }
  if (plan.kept.size() != record.size()) writeRecord(display, plan.kept);
  if (blanked) readKeymap(display);
  return plan.kept;
}

void X11Keyboard::repair() {
  Display* display = connection_.display();
  if (!display) return;
  if (display != display_) adopt(display);
  X11Connection::ErrorTrap trap(connection_);
  grab(display);
  repairGrabbed(display);
  ungrab(display);
  XSync(display, False);
}

bool X11Keyboard::pauseUntil(Clock::time_point until) const {
  while (Clock::now() < until) {
    if (ending_) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(5)));
  }
  return !ending_;
}

bool X11Keyboard::bind(Display* display, const std::vector<KeySym>& wanted) {
  auto plan = bindSpareKeys(pool_, wanted, holdTime);
  if (!plan) return false;
  if (plan->changes.empty()) return true;
  // A keycode changes only once every client sent strokes has read them,
  // however late that is, and no sooner than the hold time after its last
  // press; when that cannot be seen, the bindings stay as they are.
  if (!waitForReaders(display) || !pauseUntil(plan->ready)) {
    believeServer(plan->changes);
    return false;
  }
  return change(display, plan->changes);
}

void X11Keyboard::noteRecipient(Display* display) {
  X11Connection::ErrorTrap trap(connection_);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // The pid the client names only chooses whose socket is watched: a false
  // one can only leave a binding in place longer.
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

bool X11Keyboard::readersDone(bool givingBack) {
  const auto now = Clock::now();
  for (auto recipient = recipients_.begin(); recipient != recipients_.end();) {
    if (!recipient->queue) {
      const bool done = givingBack && recipient->sent + idleLifetime <= now;
      recipient = done ? recipients_.erase(recipient) : recipient + 1;
      continue;
    }
    // Empty at two looks readHold apart: the server may still have been
    // writing the last strokes at the first, and the client translates what
    // it has read one event after another. A socket that has gone has no
    // reader left to translate anything.
    const auto pending = recipient->queue->pending();
    if (!pending || *pending == 0) {
      if (!pending || (recipient->seenEmpty && now - recipient->emptySince >= readHold)) {
        recipient = recipients_.erase(recipient);
        continue;
      }
      if (!recipient->seenEmpty) {
        recipient->seenEmpty = true;
        recipient->emptySince = now;
      }
    } else {
      recipient->seenEmpty = false;
    }
    ++recipient;
  }
  return recipients_.empty();
}

bool X11Keyboard::waitForReaders(Display* display) {
  if (recipients_.empty()) return true;
  // The server writes a client's events out together with the replies of a
  // round, and may not have finished the last strokes' round when the reply
  // to their sync came: one more round trip makes sure it has.
  XSync(display, False);
  const auto deadline = Clock::now() + readDeadline;
  for (;;) {
    if (readersDone(false)) return true;
    const bool unaskable = std::any_of(recipients_.begin(), recipients_.end(),
                                       [](const Recipient& recipient) { return !recipient.queue; });
    if (unaskable || ending_ || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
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
  // Grabbing the server makes the focus test, the map test, the state test
  // and the strokes one step that no other client can come between.
  grab(display);
  // Every notification of a change made before the grab has arrived once a
  // round trip has been made under it.
  XSync(display, False);
  noteMapChanges(display);
  Delivery result = Delivery::heldBack;
  if (changedByOthers_ || ending_) {
    result = Delivery::failed;
  } else if (stillFocused()) {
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
  ungrab(display);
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
    if (ending_ || changedByOthers_) return Delivery::failed;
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
void X11Keyboard::restore() {
  restoreIdle(std::chrono::milliseconds(0), idleLifetime, false);
  // A keycode someone else rewrote meanwhile is no longer this process's to
  // give back; its entry goes from the record all the same.
  if (display_ && !connection_.lost() && connection_.display() == display_) forgetReturned(display_);
}

void X11Keyboard::restoreIdle(std::chrono::milliseconds idle, std::chrono::milliseconds hold, bool waitForRead) {
  if (!display_ || connection_.lost() || connection_.display() != display_ || !refresh(display_)) return;
  // A keycode given back before its client has read its strokes would type
  // nothing: it stays bound, and the timer looks again.
  if (waitForRead && !readersDone(true)) return;
  auto plan = releaseSpareKeys(pool_, Clock::now(), idle, hold);
  if (plan.changes.empty()) return;
  if (plan.ready > Clock::now()) std::this_thread::sleep_until(plan.ready);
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
  // Bindings kept for a client that has not read its strokes are looked at again a little later.
  const auto delay = std::max<Clock::duration>(*due - Clock::now(), recipients_.empty() ? std::chrono::milliseconds(0) : unreadRetry) +
                     std::chrono::milliseconds(20);
  timer_ = scheduler_->after(delay, [this] {
    timer_.reset();
    restoreIdle(idleLifetime);
    scheduleRestore();
  });
}

}  // namespace kilvra::windowcontrol
