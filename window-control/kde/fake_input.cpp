#include "window-control/kde/fake_input.h"

#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"
#include "keystate-client-protocol.h"

namespace kilvra::windowcontrol {

namespace {

// The keyboard map may be large, but not this large.
constexpr std::uint32_t keymapLimit = 4u << 20;

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  static_cast<FakeInput*>(data)->onGlobal(registry, name, interface, version);
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener{global, globalRemove};

void capabilities(void* data, wl_seat*, std::uint32_t capabilities) {
  static_cast<FakeInput*>(data)->onCapabilities(capabilities);
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener{capabilities, seatName};

void keymap(void* data, wl_keyboard*, std::uint32_t format, int descriptor, std::uint32_t size) {
  static_cast<FakeInput*>(data)->onKeymap(format, descriptor, size);
}
void enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void keyEvent(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void repeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener keyboardListener{keymap, enter, leave, keyEvent, modifiers, repeat};

void stateChanged(void* data, org_kde_kwin_keystate*, std::uint32_t key, std::uint32_t state) {
  static_cast<FakeInput*>(data)->onKeyState(key, state);
}
const org_kde_kwin_keystate_listener keyStateListener{stateChanged};

}  // namespace

FakeInput::~FakeInput() {
  if (display_) wl_display_disconnect(display_);
}

bool FakeInput::connected() {
  if (display_) return !failed_;
  if (tried_) return false;
  tried_ = true;
  // WAYLAND_DISPLAY names the session's compositor, as for any client.
  display_ = wl_display_connect(nullptr);
  if (!display_) return false;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &registryListener, this);
  // Globals, then the seat's capabilities and the keyboard's map.
  for (int round = 0; round < 3; ++round) {
    if (wl_display_roundtrip(display_) < 0) {
      failed_ = true;
      return false;
    }
  }
  if (fakeInput_) {
    org_kde_kwin_fake_input_authenticate(fakeInput_, "Kilvra", "Deliver the host's input to the selected window");
  }
  if (keyState_) org_kde_kwin_keystate_fetchStates(keyState_);
  if (wl_display_roundtrip(display_) < 0) failed_ = true;
  return !failed_;
}

void FakeInput::onGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  const std::string_view offered(interface);
  if (offered == org_kde_kwin_fake_input_interface.name && !fakeInput_ && version >= 4) {
    fakeInput_ = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
  } else if (offered == wl_seat_interface.name && !seat_) {
    seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    wl_seat_add_listener(seat_, &seatListener, this);
  } else if (offered == org_kde_kwin_keystate_interface.name && !keyState_) {
    keyState_ = static_cast<org_kde_kwin_keystate*>(wl_registry_bind(registry, name, &org_kde_kwin_keystate_interface, 1));
    org_kde_kwin_keystate_add_listener(keyState_, &keyStateListener, this);
  }
}

void FakeInput::onCapabilities(std::uint32_t capabilities) {
  if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &keyboardListener, this);
  }
}

void FakeInput::onKeymap(std::uint32_t format, int descriptor, std::uint32_t size) {
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && size <= keymapLimit) {
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (mapped != MAP_FAILED) {
      const char* text = static_cast<const char*>(mapped);
      // The text ends with a NUL byte that is counted in size.
      std::size_t length = size;
      while (length > 0 && text[length - 1] == '\0') --length;
      keymap_ = std::string(text, length);
      ::munmap(mapped, size);
    }
  }
  ::close(descriptor);
}

void FakeInput::onKeyState(std::uint32_t key, std::uint32_t state) {
  if (key == ORG_KDE_KWIN_KEYSTATE_KEY_CAPSLOCK) capsLock_ = state != ORG_KDE_KWIN_KEYSTATE_STATE_UNLOCKED;
}

bool FakeInput::granted() { return connected() && fakeInput_ != nullptr; }

std::optional<std::string> FakeInput::keymap() {
  if (!connected()) return std::nullopt;
  // A new map (the user changed layouts) arrives as an event.
  if (wl_display_roundtrip(display_) < 0) {
    failed_ = true;
    return std::nullopt;
  }
  return keymap_;
}

std::optional<bool> FakeInput::capsLock() {
  if (!connected() || !keyState_) return std::nullopt;
  org_kde_kwin_keystate_fetchStates(keyState_);
  if (wl_display_roundtrip(display_) < 0) {
    failed_ = true;
    return std::nullopt;
  }
  return capsLock_;
}

bool FakeInput::key(std::uint32_t code, bool pressed) {
  if (!granted()) return false;
  org_kde_kwin_fake_input_keyboard_key(fakeInput_, code, pressed ? 1 : 0);
  return wl_display_flush(display_) >= 0;
}

bool FakeInput::moveTo(double x, double y) {
  if (!granted()) return false;
  org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput_, wl_fixed_from_double(x), wl_fixed_from_double(y));
  return wl_display_flush(display_) >= 0;
}

bool FakeInput::button(std::uint32_t code, bool pressed) {
  if (!granted()) return false;
  org_kde_kwin_fake_input_button(fakeInput_, code, pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  return wl_display_flush(display_) >= 0;
}

bool FakeInput::axis(std::uint32_t which, double value) {
  if (!granted()) return false;
  org_kde_kwin_fake_input_axis(fakeInput_, which, wl_fixed_from_double(value));
  return wl_display_flush(display_) >= 0;
}

bool FakeInput::sync() {
  if (!connected()) return false;
  if (wl_display_roundtrip(display_) < 0) failed_ = true;
  return !failed_;
}

}  // namespace kilvra::windowcontrol
