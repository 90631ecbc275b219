#pragma once

#include "window-control/services/focus_input.h"
#include "window-control/kde/input_port.h"
#include "window-control/kde/key_layout.h"

namespace kilvra::windowcontrol {

// Focus through the KWin script (it makes a window the active one; KWin
// activates X11 windows asynchronously, so the result is read again until
// it shows, bounded) and input through fake input. KWin cannot check the
// focus and take an event in one step, so each delivery reads the active
// window (for a click or scroll: the window at the point) right before it
// sends, as the delivery contract allows.
//
// Fake input carries key codes only: text is typed as the keys of the
// layout KWin uses (its keyboard map, the layout the user has chosen, Caps
// Lock), a character no single key makes as a dead key and then a key (the
// application composes them with the table of the user's locale), and a
// character that the layout makes neither way is not typed at all: the
// whole stroke answers unavailable before anything is sent. When the user
// has made the project's input method KWin's and the focused window's text
// field takes its text, text goes through it instead, exactly as written.
class KdeInput final : public FocusInput {
 public:
  explicit KdeInput(KdeInputPort& port) : port_(port) {}

  bool activate(std::int32_t pid) override;
  bool raise(const AccessibleWindow& window) override;
  void setFocusedWindow(std::int32_t, const AccessibleWindow&) override {}
  std::optional<std::uint64_t> focusedWindow(std::int32_t pid) override;

  // Whether the layout now in use can make every character of `text`.
  bool canType(std::int32_t pid, const std::u32string& text) override;
  Delivery deliverKeys(std::int32_t pid, std::uint64_t window, const KeyStroke& stroke) override;
  Delivery deliverClick(std::int32_t pid, std::uint64_t window, WindowPoint point) override;
  Delivery deliverScroll(std::int32_t pid, std::uint64_t window, WindowPoint point, std::int32_t delta) override;

 private:
  // The layout as KWin now uses it; nothing when its map cannot be read.
  std::optional<KeyLayout> currentLayout();
  // Whether the window is an XWayland one, as KWin's window list says.
  bool isX11Window(std::uint64_t window);
  // The window's frame when it shows at `point` (relative to it).
  std::optional<Rect> showsAt(std::uint64_t window, Point local);
  bool press(const KeyPress& press);
  // Text through the input method; nothing when it turned out not to take
  // text before anything was sent.
  std::optional<Delivery> typeThroughInputMethod(std::int32_t pid, std::uint64_t window, const std::u32string& text);

  KdeInputPort& port_;
};

}  // namespace kilvra::windowcontrol
