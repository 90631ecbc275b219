#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_keyboard;
struct org_kde_kwin_fake_input;
struct org_kde_kwin_keystate;

namespace kilvra::windowcontrol {

// KWin's fake-input protocol (org_kde_kwin_fake_input) on one Wayland
// connection kept open for the whole run: events sent just after a
// connection is made were seen to be lost, so it is made once. KWin offers
// the protocol only to an executable that an installed desktop entry grants
// it to; `granted` says whether it did. The same connection reads KWin's
// keyboard map (through a keyboard of the seat) and its lock-key state, so
// that text can be typed as key codes of the user's layout.
class FakeInput {
 public:
  FakeInput() = default;
  ~FakeInput();
  FakeInput(const FakeInput&) = delete;
  FakeInput& operator=(const FakeInput&) = delete;

  // Connects on first use; false when there is no Wayland display.
  bool connected();
  bool granted();

  // The keyboard map KWin gives its clients (XKB text), read afresh.
  std::optional<std::string> keymap();
  // Whether Caps Lock is on; nothing when KWin does not say.
  std::optional<bool> capsLock();

  // Each sends one event; false once the connection has failed. Key and
  // button codes are Linux evdev codes; coordinates are KWin's global ones.
  bool key(std::uint32_t code, bool pressed);
  bool moveTo(double x, double y);
  bool button(std::uint32_t code, bool pressed);
  // axis 0 is vertical, 1 horizontal; value in scroll units, positive down.
  bool axis(std::uint32_t axis, double value);
  // Waits until KWin has handled everything sent so far.
  bool sync();

  // Listener entry points (called by libwayland).
  void onGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
  void onCapabilities(std::uint32_t capabilities);
  void onKeymap(std::uint32_t format, int descriptor, std::uint32_t size);
  void onKeyState(std::uint32_t key, std::uint32_t state);

 private:
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  org_kde_kwin_fake_input* fakeInput_ = nullptr;
  org_kde_kwin_keystate* keyState_ = nullptr;
  bool tried_ = false;
  bool failed_ = false;
  std::optional<std::string> keymap_;
  std::optional<bool> capsLock_;
};

}  // namespace kilvra::windowcontrol
