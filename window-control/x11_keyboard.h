#pragma once

// Before Xlib, whose Status macro would rename the failure type.
#include "window-control/desktop.h"

#include <X11/Xlib.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window-control/spare_keys.h"
#include "window-control/x11_connection.h"

namespace kilvra::wc {

// Key strokes through XTest. Characters the keyboard map cannot produce are
// bound for a while to spare keycodes: a block of keycodes that hold no
// symbol or only vendor multimedia symbols, reused least recently first.
// Each binding carries its symbol on both shift levels, all bindings a text
// needs are made in one mapping change that is waited for until the server
// reports it, a keycode is not bound anew within `holdTime` of its last
// press (clients that read the map late still see the old symbol), and every
// binding is put back by restore().
class X11Keyboard {
 public:
  static constexpr std::chrono::milliseconds holdTime{200};

  explicit X11Keyboard(X11Connection& connection) : connection_(connection) {}
  ~X11Keyboard();
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  // Whether XTest can deliver key strokes on the current display.
  bool available();

  // Types the characters. `stillFocused` is asked while the server is
  // grabbed, right before each batch of strokes goes out; when it says no,
  // the rest is not typed and heldBack comes back. failed when the keyboard
  // cannot produce the characters (earlier batches may have gone out).
  Delivery type(const std::u32string& text, const std::function<bool()>& stillFocused);

  // One stroke of the key that produces `keysym` with the modifier keys held
  // around it (keysyms such as Control_L), released in reverse order; only
  // when `stillFocused` says yes while the server is grabbed (else heldBack).
  Delivery stroke(KeySym keysym, const std::vector<KeySym>& modifiers, const std::function<bool()>& stillFocused);

  // Puts every binding back; waits out the hold time of recent presses first.
  void restore();

  // Puts back the bindings not pressed for `idle`, so that a map changed for
  // one text does not stay changed long after the typing is done.
  void restoreIdle(std::chrono::milliseconds idle);

 private:
  using Binding = SpareKey;
  struct Key {
    KeyCode code = 0;
    bool shift = false;
    bool control = false;
  };

  bool refresh(Display* display);
  std::optional<Key> mapped(KeySym keysym) const;
  // Binds the keysyms not yet bound (at most the pool size), one mapping change; false on failure.
  bool bind(Display* display, const std::vector<KeySym>& wanted);
  bool applyMapping(Display* display, const std::vector<std::pair<KeyCode, KeySym>>& changes);
  // After a change the server did not confirm, the pool holds what the
  // server last reported for those keycodes, so that no character is typed
  // on a keycode that may still carry another symbol.
  void believeServer(const std::vector<std::pair<KeyCode, KeySym>>& changes);
  Binding* bindingAt(KeyCode code);
  void press(Display* display, const Key& key);
  Binding* bindingOf(KeySym keysym);

  X11Connection& connection_;
  Display* display_ = nullptr;  // the display the state below describes
  bool xtest_ = false;
  int minCode_ = 0;
  int maxCode_ = 0;
  int width_ = 0;                 // keysyms per keycode
  std::vector<KeySym> keymap_;    // as read at the last refresh
  std::vector<KeySym> original_;  // the pool's own symbols, width_ per code
  std::vector<Binding> pool_;
  KeyCode shiftCode_ = 0;
  KeyCode controlCode_ = 0;
};

}  // namespace kilvra::wc
