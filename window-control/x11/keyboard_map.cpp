// X11Keyboard's model of the keyboard map: the core map and modifier map as
// read from the server, the pool of spare slots they leave, the keys that
// produce a keysym, and the notifications of changes other clients make.
#include "window-control/x11/keyboard.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>

#include "window-control/x11/keyboard_slots.h"

namespace kilvra::windowcontrol {

using namespace keyboard;

namespace {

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

}  // namespace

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
  xkbRowsTaken_ = true;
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
  // The client's connections are looked up again: it may have opened one
  // since the last request.
  lastQueue_.reset();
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
    if (candidate->type == MappingNotify) return True;
    if (xkbEvent < 0 || candidate->type != xkbEvent) return False;
    const int kind = reinterpret_cast<XkbAnyEvent*>(candidate)->xkb_type;
    return kind == XkbMapNotify || kind == XkbNewKeyboardNotify ? True : False;
  };
  // Taking them also keeps them from piling up in the queue of a long run.
  while (XCheckIfEvent(display, &event, take, reinterpret_cast<XPointer>(&xkbEvent_))) {
    const bool pointer = event.type == MappingNotify && event.xmapping.request == MappingPointer;
    if (!pointer && !own(event.xany.serial)) changedByOthers_ = true;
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
  // On XWayland a client translates a key held with the level-three key as
  // its first or second level (xdotool's ISO_Level3_Shift+less types "<"
  // there), so spare keycodes have two levels.
  const int levels = fourLevelType_ >= 0 && !xwayland_ ? 4 : std::min(width_, 2);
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

}  // namespace kilvra::windowcontrol
