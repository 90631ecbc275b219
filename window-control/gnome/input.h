#pragma once

#include <functional>

#include "window-control/services/focus_input.h"
#include "window-control/gnome/catalogue.h"
#include "window-control/gnome/shell_client.h"

namespace kilvra::windowcontrol {

// Focus and input on GNOME, through the extension: the shell brings a
// window forward and confirms the focus; text goes through the shell's
// input method (the text-input protocol), named keys through its virtual
// keyboard, clicks and scrolls through its virtual pointer. The extension
// checks the focus (and for a pointer, that the point shows the window) in
// the same turn of the shell's main loop as it sends, and reports heldBack
// when the check fails.
//
// XWayland windows take no text from the input method: their text goes
// through `typeIntoX11` (the X11 path on XWayland's display) when the
// backend has one, and is refused, with nothing sent, when it has not.
class GnomeInput final : public FocusInput {
 public:
  // Types text into an X window of `pid` while it has the X input focus.
  using X11Typing = std::function<Delivery(std::int32_t pid, std::uint64_t xWindow, const KeyStroke& stroke)>;
  // Tells the X11 side that an input request begins (raise() is the first
  // step of every one), so that only map changes from then on end its typing.
  using X11RequestStart = std::function<void()>;

  GnomeInput(GnomeShellClient& shell, GnomeCatalogue& catalogue, X11Typing typeIntoX11,
             X11RequestStart startX11Request = {})
      : shell_(shell),
        catalogue_(catalogue),
        typeIntoX11_(std::move(typeIntoX11)),
        startX11Request_(std::move(startX11Request)) {}

  bool activate(std::int32_t pid) override;
  bool raise(const AccessibleWindow& window) override;
  void setFocusedWindow(std::int32_t, const AccessibleWindow&) override {}
  std::optional<std::uint64_t> focusedWindow(std::int32_t pid) override;
  Delivery deliverKeys(std::int32_t pid, std::uint64_t window, const KeyStroke& stroke) override;
  Delivery deliverClick(std::int32_t pid, std::uint64_t window, WindowPoint point) override;
  Delivery deliverScroll(std::int32_t pid, std::uint64_t window, WindowPoint point, std::int32_t delta) override;

 private:
  GnomeShellClient& shell_;
  GnomeCatalogue& catalogue_;
  X11Typing typeIntoX11_;
  X11RequestStart startX11Request_;
};

// The key symbol (as X and Clutter number them) a named key presses.
std::uint32_t keyvalOf(NamedKey key);
// The key symbols of held modifiers, in the order they are pressed.
std::vector<std::uint32_t> modifierKeyvals(const Modifiers& modifiers);
// Wheel steps for a scroll of `delta` pixels: one per 40 pixels, rounded,
// at least one for any movement; positive up.
std::int32_t wheelSteps(std::int32_t delta);

}  // namespace kilvra::windowcontrol
