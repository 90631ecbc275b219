#include "window-control/kde/input.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <linux/input-event-codes.h>
#include <thread>

#include "common/utf8.h"

namespace kilvra::windowcontrol {

namespace {

// KWin activates an X11 window once the client has answered, a few
// milliseconds later; a window that is not active after this is refused.
constexpr std::chrono::milliseconds activationWait{750};
// The host's scroll amount becomes wheel notches, as on X11 (a notch per 40
// pixels, at least one for any amount), and each notch the axis value of one
// wheel step, which XWayland turns into one button 4 or 5 click.
constexpr std::int64_t pixelsPerNotch = 40;
constexpr double axisPerNotch = 10.0;
// A window just given the focus turns its text field on a moment later,
// and only then does the input method take text for it.
constexpr std::chrono::milliseconds fieldWait{500};
// Qt's Wayland clients queue the key events they do not compose and hand
// them on later, but insert a composed character at once: a dead key's
// character that reaches them together with the keys before it lands ahead
// of those keys ("café" became "caéf"). So the keys before a dead key's
// character are sent, KWin is waited for, and the client is given this long
// to take them before the dead key goes out.
constexpr std::chrono::milliseconds composeSettle{40};

}  // namespace

bool KdeInput::activate(std::int32_t pid) {
  // KWin activates windows, not applications: bringing the application
  // forward is bringing its window forward, which raise does.
  auto list = port_.windows();
  if (!list) return false;
  for (const KWinWindow& window : list->windows) {
    if (window.pid == pid) return true;
  }
  return false;
}

bool KdeInput::raise(const AccessibleWindow& window) {
  if (window.element > UINT32_MAX) return false;
  auto id = port_.idOf(static_cast<std::uint32_t>(window.element));
  if (!id) return false;
  auto answer = port_.runScript(Json{{"task", "activate"}, {"window", *id}});
  if (!answer) return false;
  auto found = answer->find("found");
  if (found == answer->end() || !found->is_boolean() || !found->get<bool>()) return false;
  auto active = answer->find("active");
  if (active != answer->end() && active->is_string() && active->get<std::string>() == *id) return true;
  const auto deadline = std::chrono::steady_clock::now() + activationWait;
  while (std::chrono::steady_clock::now() < deadline) {
    auto list = port_.windows();
    if (!list) return false;
    if (list->active == *id) return true;
  }
  return false;
}

std::optional<std::uint64_t> KdeInput::focusedWindow(std::int32_t pid) {
  auto list = port_.windows();
  if (!list || list->active.empty()) return std::nullopt;
  for (const KWinWindow& window : list->windows) {
    if (window.id == list->active) {
      if (window.pid != pid) return std::nullopt;
      return window.number;
    }
  }
  return std::nullopt;
}

std::optional<KeyLayout> KdeInput::currentLayout() {
  auto keymap = port_.keymap();
  if (!keymap) return std::nullopt;
  const bool capsLock = port_.capsLock().value_or(false);
  return KeyLayout::fromKeymap(*keymap, port_.layoutIndex(), capsLock, userComposeLocale());
}

bool KdeInput::press(const KeyPress& keys) {
  KdeInputPort& input = port_;
  bool sent = true;
  for (std::uint32_t held : keys.held) sent = input.key(held, true) && sent;
  sent = input.key(keys.code, true) && sent;
  sent = input.key(keys.code, false) && sent;
  for (auto held = keys.held.rbegin(); held != keys.held.rend(); ++held) sent = input.key(*held, false) && sent;
  return sent;
}

bool KdeInput::canType(std::int32_t, const std::u32string& text) {
  auto layout = currentLayout();
  bool keys = layout.has_value();
  for (char32_t character : text) {
    if (keys && !layout->presses(character)) keys = false;
  }
  // What the layout cannot make, the project's input method can, when the
  // user runs it and the window's text field takes its text.
  return keys || port_.inputMethodActive(fieldWait);
}

std::optional<Delivery> KdeInput::typeThroughInputMethod(std::int32_t pid, std::uint64_t window,
                                                          const std::u32string& text) {
  // The whole text is one commit, line breaks and tabs included: a key sent
  // beside it through fake input takes another way into the client and was
  // seen to overtake text committed after it. A carriage return (alone or
  // before a line feed) is a line break; other control characters make no
  // key on any layout and are refused, as they are without the input method.
  std::string committed;
  for (std::size_t at = 0; at < text.size(); ++at) {
    char32_t character = text[at];
    if (character == U'\r') {
      if (at + 1 < text.size() && text[at + 1] == U'\n') continue;
      character = U'\n';
    }
    if ((character < 0x20 && character != U'\n' && character != U'\t') || character == 0x7f) {
      return Delivery::unavailable;
    }
    utf8::append(committed, character);
  }
  if (focusedWindow(pid) != window) return Delivery::heldBack;
  switch (port_.commitText(committed)) {
    case inputmethod::Outcome::committed:
      return Delivery::delivered;
    case inputmethod::Outcome::inactive:
      // The field went away before anything was typed: the keys of the
      // layout are tried instead.
      return std::nullopt;
    case inputmethod::Outcome::unknown:
      break;
  }
  return Delivery::failed;
}

Delivery KdeInput::deliverKeys(std::int32_t pid, std::uint64_t window, const KeyStroke& stroke) {
  // The input method types text exactly, whatever the layout.
  if (!stroke.key && !stroke.text.empty() && port_.inputMethodActive()) {
    if (auto typed = typeThroughInputMethod(pid, window, stroke.text)) return *typed;
  }
  if (!port_.granted()) return Delivery::unavailable;
  auto layout = currentLayout();
  if (!layout) return Delivery::unavailable;
  // Everything is worked out before the first key goes out: the presses
  // of each character (or of the named key).
  std::vector<KeyPresses> typed;
  if (stroke.key) {
    auto code = layout->key(*stroke.key);
    if (!code) return Delivery::unavailable;
    KeyPress keys;
    for (Modifier modifier : {Modifier::control, Modifier::shift, Modifier::option, Modifier::command}) {
      if (stroke.modifiers.contains(modifier)) keys.held.push_back(layout->modifierKey(modifier));
    }
    keys.code = *code;
    typed.push_back({std::move(keys)});
  } else {
    for (char32_t character : stroke.text) {
      auto keys = layout->presses(character);
      if (!keys) return Delivery::unavailable;
      typed.push_back(std::move(*keys));
    }
  }
  if (focusedWindow(pid) != window) return Delivery::heldBack;
  bool sent = true;
  // Keys sent since the client was last given time (an earlier request's
  // keys may still be waiting in it too).
  bool keysWaiting = true;
  for (const KeyPresses& keys : typed) {
    const bool composed = keys.size() > 1;
    if (composed && keysWaiting) {
      sent = port_.sync() && sent;
      std::this_thread::sleep_for(composeSettle);
    }
    for (const KeyPress& key : keys) sent = press(key) && sent;
    keysWaiting = !composed;
  }
  sent = port_.sync() && sent;
  return sent ? Delivery::delivered : Delivery::failed;
}

std::optional<Rect> KdeInput::showsAt(std::uint64_t window, Point local) {
  auto list = port_.windows();
  if (!list) return std::nullopt;
  for (const KWinWindow& candidate : list->windows) {
    if (candidate.number != window) continue;
    const KWinWindow* top = windowAt(*list, candidate.frame.x + local.x, candidate.frame.y + local.y);
    if (top && top->number == window) return candidate.frame;
    return std::nullopt;
  }
  return std::nullopt;
}

Delivery KdeInput::deliverClick(std::int32_t, std::uint64_t window, WindowPoint point) {
  if (!port_.granted()) return Delivery::unavailable;
  auto frame = showsAt(window, point.local);
  if (!frame) return Delivery::heldBack;
  KdeInputPort& input = port_;
  bool sent = input.moveTo(frame->x + point.local.x, frame->y + point.local.y);
  sent = input.button(BTN_LEFT, true) && sent;
  sent = input.button(BTN_LEFT, false) && sent;
  sent = input.sync() && sent;
  return sent ? Delivery::delivered : Delivery::failed;
}

Delivery KdeInput::deliverScroll(std::int32_t, std::uint64_t window, WindowPoint point, std::int32_t delta) {
  if (!port_.granted()) return Delivery::unavailable;
  auto frame = showsAt(window, point.local);
  if (!frame) return Delivery::heldBack;
  KdeInputPort& input = port_;
  bool sent = input.moveTo(frame->x + point.local.x, frame->y + point.local.y);
  // The host's delta is positive up; Wayland's vertical axis is positive down.
  if (delta != 0) {
    const std::int64_t amount = std::abs(static_cast<std::int64_t>(delta));
    const std::int64_t notches = std::max<std::int64_t>(1, (amount + pixelsPerNotch / 2) / pixelsPerNotch);
    const double value = static_cast<double>(notches) * axisPerNotch;
    sent = input.axis(0, delta > 0 ? -value : value) && sent;
  }
  sent = input.sync() && sent;
  return sent ? Delivery::delivered : Delivery::failed;
}

}  // namespace kilvra::windowcontrol
