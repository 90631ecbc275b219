// X11Keyboard: typing a text or one stroke in a neutral keyboard state under
// a server grab, and giving bindings back when they are idle or the program
// ends. The keymap model, the record, the writing of rows and the watching
// of clients live in keyboard_map.cpp, keyboard_record.cpp, keyboard_rows.cpp
// and keyboard_readers.cpp.
#include "window-control/x11/keyboard.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <thread>
#include <unistd.h>

#include "window-control/x11/keyboard_slots.h"
#include "window-control/x11/keyboard_state.h"

namespace kilvra::windowcontrol {

using namespace keyboard;

namespace {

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

void X11Keyboard::notePress(KeySym keysym, Clock::time_point when) {
  if (auto* binding = bindingOf(keysym)) {
    binding->lastPress = when;
    unreadSlots_.insert(binding->slot);
  }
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
    for (KeySym keysym : wanted) notePress(keysym, now);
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
  if (sent == Delivery::delivered) notePress(keysym, Clock::now());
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
