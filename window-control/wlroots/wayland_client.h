#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "window-control/services/keys.h"
#include "window-control/wlroots/keymap.h"
#include "window-control/wlroots/sway_tree.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_output;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;
struct zwlr_screencopy_manager_v1;

namespace kilvra::windowcontrol::wlroots {

// Pixels copied from an output: 32-bit words holding red, green and blue in
// the low 24 bits (native-endian), row by row, top row first.
struct OutputPixels {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row
  std::shared_ptr<std::uint8_t> memory;  // the mapped buffer; unmapped when the last holder lets go
  std::uint32_t* pixels() const { return reinterpret_cast<std::uint32_t*>(memory.get()); }
};

// The program's one Wayland connection to a wlroots compositor, with the
// three protocols it drives: a virtual keyboard and a virtual pointer,
// both made once and kept for the program's life (a keyboard made just for
// one batch can lose its first key), and screen copies. Every request waits,
// bounded, for the compositor to have handled it. Once the compositor has
// ended the connection (a protocol error) every call fails.
class WaylandClient {
 public:
  // Connects through WAYLAND_DISPLAY and XDG_RUNTIME_DIR, as every client of
  // the session does; nothing when there is no compositor to reach.
  static std::unique_ptr<WaylandClient> connect();
  ~WaylandClient();
  WaylandClient(const WaylandClient&) = delete;
  WaylandClient& operator=(const WaylandClient&) = delete;

  bool canType() const { return keyboard_ != nullptr; }
  bool canPoint() const { return pointer_ != nullptr; }
  bool canCopy() const { return screencopy_ != nullptr && shm_ != nullptr; }

  // Types each character of `text` (one key per character, the keymap sent
  // again first when it had to change). False when a character has no key
  // or the compositor did not handle the keys.
  bool type(const std::u32string& text);
  // One named key with the modifiers held around it.
  bool press(NamedKey key, const Modifiers& modifiers);
  // Absolute motion to a point of the layout, spanning `bounds` (every output).
  bool click(double x, double y, const LayoutRect& bounds);
  // Wheel notches at a point; positive notches scroll up.
  bool scroll(double x, double y, const LayoutRect& bounds, int notches);

  // Copies a region of an output (in the output's own logical coordinates),
  // with the pointer drawn in. `admit` is asked with the size in pixels
  // before the buffer is made; a refusal or any failure gives nothing.
  enum class CopyOutcome { copied, noOutput, refused, failed };
  CopyOutcome copy(const std::string& outputName, const LayoutRect& region,
                   const std::function<bool(int width, int height)>& admit, OutputPixels& into);

  // Waits until the compositor has handled everything sent; false when the
  // connection is broken.
  bool sync();

  struct Output;  // a wl_output and the name xdg-output gives it

 private:
  WaylandClient() = default;
  bool bind();
  bool sendKeymap();
  std::uint32_t now() const;
  bool dispatchUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_shm* shm_ = nullptr;
  zxdg_output_manager_v1* outputManager_ = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboardManager_ = nullptr;
  zwlr_virtual_pointer_manager_v1* pointerManager_ = nullptr;
  zwlr_screencopy_manager_v1* screencopy_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  std::vector<std::unique_ptr<Output>> outputs_;
  Keymap keymap_;
  std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();

  friend struct Registry;
};

}  // namespace kilvra::windowcontrol::wlroots
