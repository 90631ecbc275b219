/*
 * Types text and single keysyms as XTest key events, rebinding spare keycodes for symbols the
 * current map lacks. Each public typing call first goes through refresh(), which rereads the
 * server's map into keymap_ and picks the pool if there is none. mapped() then looks for a key,
 * bind() fills the gaps through applyMapping(), and the events go out inside a server grab.
 * restoreIdle() undoes bindings through the same applyMapping(). keymap_, original_ and pool_
 * describe one display at one width_, so they have to be reset together.
 */
#include "window-control/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <map>
#include <set>
#include <thread>

namespace kilvra::wc {

namespace {

using Clock = std::chrono::steady_clock;

// How long a mapping change may take to show before typing gives up.
constexpr std::chrono::milliseconds mappingDeadline{500};

// The keysym that types `c`, and whether Control must be held for it.
std::pair<KeySym, bool> keysymOf(char32_t c) {
  // These cases have to come before the range test below: Tab, LF and CR lie within 0x01 to 0x1A
  // and would otherwise come out as Control+i, Control+j and Control+m.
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
  // The control code is the letter's place in the alphabet: 0x03 gives XK_a + 2, so Control+c.
  if (c >= 0x01 && c <= 0x1A) return {XK_a + (c - 1), true};
  // Latin-1 characters have keysyms of the same value; all others the Unicode range.
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return {c, false};
  // U+20AC, the euro sign, becomes 0x010020AC.
  return {0x01000000 + c, false};
}

// Vendor (XF86) keysyms name multimedia keys that typing never needs.
bool spareSymbol(KeySym keysym) { return keysym == NoSymbol || (keysym >= 0x10080000 && keysym <= 0x1008FFFF); }

}  // namespace

// May sleep for the hold time of a recent press, and uses connection_, which therefore has to
// outlive this object.
X11Keyboard::~X11Keyboard() { restore(); }

// refresh() has to run before xtest_ is read, because it is what sets the flag for a new display.
bool X11Keyboard::available() {
  Display* display = connection_.display();
  return display && refresh(display) && xtest_;
}

// Rereads the map on every call, since other clients may change it, but keeps the pool and its
// bindings between calls. A new display drops both pool and saved symbols: they belong to the old
// server's keycodes.
bool X11Keyboard::refresh(Display* display) {
  if (display != display_) {
    display_ = display;
    pool_.clear();
    original_.clear();
    int event, error, major, minor;
    xtest_ = XTestQueryExtension(display, &event, &error, &major, &minor);
    XDisplayKeycodes(display, &minCode_, &maxCode_);
  }
  X11Connection::ErrorTrap trap(connection_);
  int width = 0;
  KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode_), maxCode_ - minCode_ + 1, &width);
  if (!syms || trap.failed() || width <= 0) {
    if (syms) XFree(syms);
    return false;
  }
  if (width != width_ && !pool_.empty()) {
    // The layout changed under us; forget the pool rather than write rows of another width.
    pool_.clear();
    original_.clear();
  }
  width_ = width;
  // One row of `width` symbols per keycode: with minCode_ 8 and width 7, the shifted symbol of
  // keycode 10 is at (10 - 8) * 7 + 1 = 15.
  keymap_.assign(syms, syms + static_cast<std::size_t>(maxCode_ - minCode_ + 1) * width);
  XFree(syms);
  if (pool_.empty()) {
    // The longest run of keycodes that hold only spare symbols and are no modifier.
    std::set<KeyCode> modifiers;
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
      // A keycode in this table acts as a modifier whatever symbol it carries, so binding a
      // character to it would change modifier state. Unused slots hold 0, below any valid keycode.
      for (int i = 0; i < 8 * map->max_keypermod; ++i) modifiers.insert(map->modifiermap[i]);
      XFreeModifiermap(map);
    }
    int bestStart = 0, bestLength = 0, runStart = 0, runLength = 0;
    for (int code = minCode_; code <= maxCode_; ++code) {
      bool spare = !modifiers.count(static_cast<KeyCode>(code));
      for (int column = 0; column < width_ && spare; ++column) spare = spareSymbol(keymap_[(code - minCode_) * width_ + column]);
      if (!spare) {
        runLength = 0;
        continue;
      }
      // With 92, 93, 97, 98 and 99 spare, the run from 97 wins with length 3; on a tie the earlier
      // run stays. An unbroken run matters because a mapping request covers consecutive keycodes,
      // so it never has to rewrite a key outside the pool.
      if (runLength++ == 0) runStart = code;
      if (runLength > bestLength) {
        bestLength = runLength;
        bestStart = runStart;
      }
    }
    for (int code = bestStart; code < bestStart + bestLength; ++code) {
      // Entry i of pool_ and row i of original_ are added in step; applyMapping() relies on this
      // to find the symbols to put back.
      pool_.push_back(Binding{static_cast<KeyCode>(code), NoSymbol, {}});
      auto row = keymap_.begin() + (code - minCode_) * width_;
      original_.insert(original_.end(), row, row + width_);
    }
  }
  // Zero when the map has no such key; press() then leaves that modifier out.
  shiftCode_ = XKeysymToKeycode(display, XK_Shift_L);
  controlCode_ = XKeysymToKeycode(display, XK_Control_L);
  return true;
}

// Pool bindings win and need no Shift. Otherwise all keycodes are searched on the plain level
// before the shift level, so a key that needs no Shift is preferred. Pool codes are skipped in
// that search, as their symbol is tracked in the binding. `control` stays false; type() fills it
// in.
std::optional<X11Keyboard::Key> X11Keyboard::mapped(KeySym keysym) const {
  if (keysym == NoSymbol) return std::nullopt;
  for (const auto& binding : pool_) {
    if (binding.keysym == keysym) return Key{binding.code, false, false};
  }
  for (int shift = 0; shift < 2 && shift < width_; ++shift) {
    for (int code = minCode_; code <= maxCode_; ++code) {
      bool inPool = std::any_of(pool_.begin(), pool_.end(), [&](const Binding& b) { return b.code == code; });
      if (!inPool && keymap_[(code - minCode_) * width_ + shift] == keysym) {
        return Key{static_cast<KeyCode>(code), shift == 1, false};
      }
    }
  }
  return std::nullopt;
}

// Null means the symbol is not bound in the pool, so it has no press time to keep.
X11Keyboard::Binding* X11Keyboard::bindingOf(KeySym keysym) {
  for (auto& binding : pool_) {
    if (binding.keysym == keysym) return &binding;
  }
  return nullptr;
}

// On success nothing here writes the new symbols to pool_, yet callers look them up with mapped()
// straight after, so the planning step has to have entered them already. A failed change makes
// those entries wrong, hence believeServer().
bool X11Keyboard::bind(Display* display, const std::vector<KeySym>& wanted) {
  auto plan = bindSpareKeys(pool_, wanted, holdTime);
  if (!plan) return false;
  if (plan->changes.empty()) return true;
  // A keycode pressed lately keeps its symbol until the hold time is over.
  if (plan->ready > Clock::now()) std::this_thread::sleep_until(plan->ready);
  if (applyMapping(display, plan->changes)) return true;
  believeServer(plan->changes);
  return false;
}

// Reads keymap_, which applyMapping() has updated with the server's last answer. Column 0 is
// enough, since a binding has the same symbol on both levels.
void X11Keyboard::believeServer(const std::vector<std::pair<KeyCode, KeySym>>& changes) {
  for (const auto& [code, keysym] : changes) {
    if (Binding* binding = bindingAt(code)) binding->keysym = keymap_[(code - minCode_) * width_];
  }
}

X11Keyboard::Binding* X11Keyboard::bindingAt(KeyCode code) {
  for (auto& binding : pool_) {
    if (binding.code == code) return &binding;
  }
  return nullptr;
}

// `changes` must not be empty, or first would exceed last; both callers return early in that case.
// Changing 97 and 99 gives first 97 and count 3, with row 98 sent as keymap_ has it.
bool X11Keyboard::applyMapping(Display* display, const std::vector<std::pair<KeyCode, KeySym>>& changes) {
  // One change request covers the run of pool keycodes from the lowest to
  // the highest changed one; the others in between are written as they are.
  int first = maxCode_, last = minCode_;
  for (const auto& [code, keysym] : changes) {
    first = std::min<int>(first, code);
    last = std::max<int>(last, code);
  }
  const int count = last - first + 1;
  std::vector<KeySym> rows(keymap_.begin() + (first - minCode_) * width_, keymap_.begin() + (last - minCode_ + 1) * width_);
  for (const auto& [code, keysym] : changes) {
    auto row = rows.begin() + (code - first) * width_;
    // NoSymbol in a change means giving the keycode its own symbols back.
    if (keysym == NoSymbol) {
      std::size_t index = 0;
      while (pool_[index].code != code) ++index;
      std::copy_n(original_.begin() + index * width_, width_, row);
    } else {
      // Given one symbol alone, X derives the upper case for the shift level, so a bound é would
      // turn into É under Shift. Filling both levels prevents that.
      std::fill(row, row + width_, NoSymbol);
      row[0] = keysym;
      if (width_ > 1) row[1] = keysym;
    }
  }
  X11Connection::ErrorTrap trap(connection_);
  XChangeKeyboardMapping(display, first, width_, rows.data(), count);
  if (trap.failed()) return false;
  // The change is only trusted once the server reports it back.
  const auto deadline = Clock::now() + mappingDeadline;
  for (;;) {
    int width = 0;
    KeySym* now = XGetKeyboardMapping(display, static_cast<KeyCode>(first), count, &width);
    bool applied = now && width > 0 && !trap.failed();
    for (const auto& [code, keysym] : changes) {
      if (!applied) break;
      KeySym expected = rows[(code - first) * width_];
      applied = now[(code - first) * width] == expected;
    }
    // Copied even when the change is not confirmed yet, because believeServer() needs the latest
    // answer after a timeout. The reported width may differ from width_, so missing columns become
    // NoSymbol.
    if (now && width > 0) {
      for (int code = first; code <= last; ++code) {
        for (int column = 0; column < width_; ++column) {
          keymap_[(code - minCode_) * width_ + column] = column < width ? now[(code - first) * width + column] : NoSymbol;
        }
      }
    }
    if (now) XFree(now);
    if (applied) return true;
    if (Clock::now() >= deadline || trap.failed()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The last argument is a delay in milliseconds, and CurrentTime is 0, so the events follow at once
// in call order. Modifiers enclose the key and are released in reverse.
void X11Keyboard::press(Display* display, const Key& key) {
  if (key.control && controlCode_) XTestFakeKeyEvent(display, controlCode_, True, CurrentTime);
  if (key.shift && shiftCode_) XTestFakeKeyEvent(display, shiftCode_, True, CurrentTime);
  XTestFakeKeyEvent(display, key.code, True, CurrentTime);
  XTestFakeKeyEvent(display, key.code, False, CurrentTime);
  if (key.shift && shiftCode_) XTestFakeKeyEvent(display, shiftCode_, False, CurrentTime);
  if (key.control && controlCode_) XTestFakeKeyEvent(display, controlCode_, False, CurrentTime);
}

// Works in batches. With a pool of two unbound keycodes and a map without Greek, "αβαγ" goes out
// as "αβα" and then "γ", as the repeated α needs no second keycode.
Delivery X11Keyboard::type(const std::u32string& text, const std::function<bool()>& stillFocused) {
  Display* display = connection_.display();
  if (!display || !refresh(display) || !xtest_) return Delivery::failed;
  std::vector<std::pair<KeySym, bool>> strokes;
  for (char32_t c : text) strokes.push_back(keysymOf(c));
  std::size_t start = 0;
  while (start < strokes.size()) {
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
    // end equals start when the pool is empty and the next character needs a binding; going on
    // would loop forever.
    if (end == start || !bind(display, wanted)) return Delivery::failed;
    std::vector<Key> keys;
    for (std::size_t i = start; i < end; ++i) {
      // Looked up only after bind(), which may have moved symbols, and before the grab, so that a
      // missing key fails the batch before any of it is typed.
      auto key = mapped(strokes[i].first);
      if (!key) return Delivery::failed;
      key->control = strokes[i].second;
      keys.push_back(*key);
    }
    // Grabbing the server makes the focus test and the strokes one step
    // that no other client can come between.
    XGrabServer(display);
    // The server handles no other connection during the grab, so a callback that waits for a reply
    // on a different one would hang.
    bool focused = stillFocused();
    if (focused) {
      for (const auto& key : keys) press(display, key);
    }
    XUngrabServer(display);
    // Sends the ungrab and waits until the server has handled the strokes, so the press time taken
    // below is not too early.
    XSync(display, False);
    if (!focused) return Delivery::heldBack;
    const auto now = Clock::now();
    // Includes symbols bound by an earlier text and used again here, so their hold time starts
    // anew.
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
  // Binds only when no key has the symbol; the lookup is then repeated to get the keycode chosen.
  if (!mapped(keysym) && !bind(display, {keysym})) return Delivery::failed;
  auto key = mapped(keysym);
  if (!key) return Delivery::failed;
  std::vector<KeyCode> held;
  for (KeySym modifier : modifiers) {
    if (auto code = mapped(modifier)) held.push_back(code->code);
  }
  // A symbol found only on the shift level needs Shift unless it is held already.
  const bool addShift = key->shift && shiftCode_ && std::find(held.begin(), held.end(), shiftCode_) == held.end();
  XGrabServer(display);
  const bool focused = stillFocused();
  if (focused) {
    for (KeyCode code : held) XTestFakeKeyEvent(display, code, True, CurrentTime);
    if (addShift) XTestFakeKeyEvent(display, shiftCode_, True, CurrentTime);
    XTestFakeKeyEvent(display, key->code, True, CurrentTime);
    XTestFakeKeyEvent(display, key->code, False, CurrentTime);
    if (addShift) XTestFakeKeyEvent(display, shiftCode_, False, CurrentTime);
    for (auto code = held.rbegin(); code != held.rend(); ++code) XTestFakeKeyEvent(display, *code, False, CurrentTime);
  }
  XUngrabServer(display);
  XSync(display, False);
  if (auto* binding = bindingOf(keysym)) binding->lastPress = Clock::now();
  return focused ? Delivery::delivered : Delivery::heldBack;
}

void X11Keyboard::restore() { restoreIdle(std::chrono::milliseconds(0)); }

void X11Keyboard::restoreIdle(std::chrono::milliseconds idle) {
  // The bindings exist only on the server behind display_; writing the saved rows to another one
  // would overwrite its keys.
  if (!display_ || connection_.lost() || connection_.display() != display_) return;
  auto plan = releaseSpareKeys(pool_, Clock::now(), idle, holdTime);
  if (plan.changes.empty()) return;
  if (plan.ready > Clock::now()) std::this_thread::sleep_until(plan.ready);
  if (!applyMapping(display_, plan.changes)) believeServer(plan.changes);
}

}  // namespace kilvra::wc
