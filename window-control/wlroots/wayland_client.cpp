/*
 * Connects to the session's compositor, sends it keys, pointer motion, clicks and wheel turns, and
 * copies output regions into shared memory. connect() binds globals as the registry announces
 * them, builds the keyboard and pointer on them, and hands out a client only after the compositor
 * has answered. Input calls queue requests and end in sync(), while copy() waits for its own
 * frame; both wait in dispatchUntil, which reads the socket and runs the listeners. Listeners hold
 * plain pointers to the client, an Output or a local, so these must stay alive while events can
 * arrive.
 */
#include "window-control/wlroots/wayland_client.h"

#include <cerrno>
#include <cstring>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace kilvra::windowcontrol::wlroots {

// Held by unique_ptr because the xdg-output listener keeps this address as its data: the vector
// may grow, but the object must not move.
struct WaylandClient::Output {
  std::uint32_t globalName = 0;
  wl_output* output = nullptr;
  // Null until an xdg-output manager is bound; the registry may announce outputs and manager in
  // either order.
  zxdg_output_v1* described = nullptr;
  // Filled by outputName in a later dispatch, so it is empty right after the output is bound.
  std::string name;
};

namespace {

// How long the compositor may take to handle what was sent, or to copy a frame.
constexpr std::chrono::milliseconds answerDeadline{2000};

constexpr std::uint32_t keymapFormatXkbV1 = 1;  // wl_keyboard keymap_format xkb_v1

// libwayland reports protocol errors through its log, which would go to
// standard error; the connection's error state says the same.
void quietLog(const char*, va_list) {}

// Gives an anonymous file of `size` bytes that the compositor can map through its descriptor, or
// -1 with nothing left open. The caller closes the descriptor.
int sharedMemory(std::size_t size) {
  const int fd = ::memfd_create("kilvra-wlroots", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  // A new memfd is empty, and touching a mapping beyond the end of its file raises SIGBUS, so the
  // size is set before anyone maps it.
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void outputName(void* data, zxdg_output_v1*, const char* name) {
  static_cast<WaylandClient::Output*>(data)->name = name ? name : "";
}
void ignorePosition(void*, zxdg_output_v1*, int32_t, int32_t) {}
void ignoreSize(void*, zxdg_output_v1*, int32_t, int32_t) {}
void ignoreDone(void*, zxdg_output_v1*) {}
void ignoreDescription(void*, zxdg_output_v1*, const char*) {}
// The order is that of the protocol's events. libwayland calls through these pointers, so events
// that are not needed get empty functions, not null.
const zxdg_output_v1_listener outputListener{ignorePosition, ignoreSize, ignoreDone, outputName, ignoreDescription};

}  // namespace

// The registry's announcements, bound as they come.
struct Registry {
  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    auto* client = static_cast<WaylandClient*>(data);
    const std::string_view kind(interface);
    if (kind == wl_seat_interface.name && !client->seat_) {
      client->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (kind == wl_shm_interface.name && !client->shm_) {
      client->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (kind == wl_output_interface.name) {
      auto output = std::make_unique<WaylandClient::Output>();
      output->globalName = name;
      output->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
      // If the manager is not there yet, its own branch below catches up on the outputs seen so
      // far.
      if (client->outputManager_) {
        output->described = zxdg_output_manager_v1_get_xdg_output(client->outputManager_, output->output);
        zxdg_output_v1_add_listener(output->described, &outputListener, output.get());
      }
      client->outputs_.push_back(std::move(output));
    } else if (kind == zxdg_output_manager_v1_interface.name && !client->outputManager_ && version >= 2) {
      // The name event exists from version 2 on, so an older manager is not bound.
      client->outputManager_ =
          static_cast<zxdg_output_manager_v1*>(wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, 2));
      for (auto& output : client->outputs_) {
        if (output->described) continue;
        output->described = zxdg_output_manager_v1_get_xdg_output(client->outputManager_, output->output);
        zxdg_output_v1_add_listener(output->described, &outputListener, output.get());
      }
    } else if (kind == zwp_virtual_keyboard_manager_v1_interface.name && !client->keyboardManager_) {
      client->keyboardManager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
          wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (kind == zwlr_virtual_pointer_manager_v1_interface.name && !client->pointerManager_) {
      client->pointerManager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
          wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (kind == zwlr_screencopy_manager_v1_interface.name && !client->screencopy_) {
      client->screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(
          wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 1));
    }
  }

  static void globalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* client = static_cast<WaylandClient*>(data);
    for (auto it = client->outputs_.begin(); it != client->outputs_.end(); ++it) {
      if ((*it)->globalName != name) continue;
      // Both proxies go before the erase frees the Output, because the xdg-output listener still
      // points at it.
      if ((*it)->described) zxdg_output_v1_destroy((*it)->described);
      wl_output_destroy((*it)->output);
      client->outputs_.erase(it);
      return;
    }
  }
};

namespace {
const wl_registry_listener registryListener{Registry::global, Registry::globalRemove};
}  // namespace

std::unique_ptr<WaylandClient> WaylandClient::connect() {
  // The log handler belongs to the whole process, so it is set before the connect can log
  // anything.
  wl_log_set_handler_client(quietLog);
  std::unique_ptr<WaylandClient> client(new WaylandClient());
  client->display_ = wl_display_connect(nullptr);
  if (!client->display_ || !client->bind()) return nullptr;
  return client;
}

bool WaylandClient::bind() {
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &registryListener, this);
  // The first round trip announces the globals, the second the outputs' names.
  if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) return false;
  // Without a seat or this manager the client is still usable: keyboard_ stays null, and type()
  // and press() return false.
  if (seat_ && keyboardManager_) {
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboardManager_, seat_);
    // The protocol makes a key sent before a keymap an error, which would end the connection for
    // the pointer and copies too.
    if (!sendKeymap()) return false;
  }
  // The protocol allows a null seat here, so unlike the keyboard the pointer needs only its
  // manager.
  if (pointerManager_) pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointerManager_, seat_);
  return sync();
}

WaylandClient::~WaylandClient() {
  if (!display_) return;
  if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
  // The destroy requests are only queued, so they are flushed before the disconnect closes the
  // socket.
  wl_display_flush(display_);
  wl_display_disconnect(display_);
}

// Timestamps for requests, in milliseconds since this client was made. The steady clock does not
// jump with the wall clock; the 32-bit value starts again at 0 after 2^32 ms, about 49.7 days.
std::uint32_t WaylandClient::now() const {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - epoch_).count());
}

// Needs keyboard_ to exist. True means the request was queued; only a later sync() shows that it
// was handled.
bool WaylandClient::sendKeymap() {
  const std::string text = keymap_.text();
  const int fd = sharedMemory(text.size() + 1);
  if (fd < 0) return false;
  // The compositor maps the file and reads a NUL-terminated string.
  const bool written = ::pwrite(fd, text.c_str(), text.size() + 1, 0) == static_cast<ssize_t>(text.size() + 1);
  if (written) {
    // libwayland duplicates the descriptor when it queues the request, so ours can be closed
    // before anything is flushed. The size counts the NUL: 100 bytes of text are sent as 101.
    zwp_virtual_keyboard_v1_keymap(keyboard_, keymapFormatXkbV1, fd, static_cast<std::uint32_t>(text.size() + 1));
  }
  ::close(fd);
  return written;
}

bool WaylandClient::sync() {
  if (!display_ || wl_display_get_error(display_) != 0) return false;
  bool done = false;
  // The compositor handles requests in order, so its answer to this one covers everything queued
  // before it.
  wl_callback* callback = wl_display_sync(display_);
  static const wl_callback_listener listener{[](void* data, wl_callback*, std::uint32_t) {
    *static_cast<bool*>(data) = true;
  }};
  wl_callback_add_listener(callback, &listener, &done);
  const bool answered = dispatchUntil([&] { return done; }, answerDeadline);
  // The listener points at the local `done`. Destroying the callback here, after a timeout too,
  // keeps a late answer from writing to a stack frame that is gone.
  wl_callback_destroy(callback);
  return answered;
}

// The deadline is fixed at entry, so a stream of unrelated events cannot stretch the wait. done()
// is tested first, so a condition already met returns without polling.
bool WaylandClient::dispatchUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (wl_display_get_error(display_) != 0) return false;
    // prepare_read refuses while events are queued, so those are dispatched first. One of them may
    // be the awaited one, and polling then would wait for data that need not come.
    while (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) return false;
      if (done()) return true;
    }
    // EAGAIN means the socket is full for now; a later pass flushes the rest. Once a read is
    // prepared it must be cancelled or completed on every way out, or other readers of the display
    // would block.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display_);
      return false;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      wl_display_cancel_read(display_);
      return false;
    }
    pollfd item{wl_display_get_fd(display_), POLLIN, 0};
    const int ready = ::poll(&item, 1, static_cast<int>(left));
    // A timeout goes round again, where done() and the time left are looked at afresh.
    if (ready <= 0) {
      wl_display_cancel_read(display_);
      if (ready < 0 && errno != EINTR) return false;
      continue;
    }
    // This moves events from the socket to the queue and ends the prepared read; the listeners run
    // in the dispatch that follows.
    if (wl_display_read_events(display_) < 0) return false;
    if (wl_display_dispatch_pending(display_) < 0) return false;
  }
  return wl_display_get_error(display_) == 0;
}

bool WaylandClient::type(const std::u32string& text) {
  if (!keyboard_) return false;
  auto changed = keymap_.prepare(text);
  // An empty result ends the call before a key is sent, while a value of false goes straight to
  // the keys with the keymap the compositor already has.
  if (!changed) return false;
  // The compositor takes the new keymap and hands it to the focused client
  // before the first key that needs it.
  if (*changed && (!sendKeymap() || !sync())) return false;
  const std::uint32_t control = Keymap::maskOf(Modifier::control);
  for (char32_t character : text) {
    auto key = keymap_.keyOf(character);
    if (!key) return false;
    // The mask is set around this one key and then cleared, so it does not carry over to the next
    // character.
    if (key->control) zwp_virtual_keyboard_v1_modifiers(keyboard_, control, 0, 0, 0);
    zwp_virtual_keyboard_v1_key(keyboard_, now(), key->code, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(keyboard_, now(), key->code, WL_KEYBOARD_KEY_STATE_RELEASED);
    if (key->control) zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
  }
  return sync();
}

bool WaylandClient::press(NamedKey key, const Modifiers& modifiers) {
  if (!keyboard_) return false;
  std::uint32_t mask = 0;
  for (Modifier modifier : {Modifier::control, Modifier::shift, Modifier::option, Modifier::command}) {
    if (modifiers.contains(modifier)) mask |= Keymap::maskOf(modifier);
  }
  // The modifiers go out as one combined state, not as key presses; with none held, neither
  // modifiers request is sent.
  if (mask) zwp_virtual_keyboard_v1_modifiers(keyboard_, mask, 0, 0, 0);
  zwp_virtual_keyboard_v1_key(keyboard_, now(), Keymap::codeOf(key), WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_key(keyboard_, now(), Keymap::codeOf(key), WL_KEYBOARD_KEY_STATE_RELEASED);
  if (mask) zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
  return sync();
}

namespace {

// The position as the absolute motion request takes it: whole units within an extent.
std::pair<std::uint32_t, std::uint32_t> within(double value, double origin, double extent) {
  // With origin -1920 and extent 3840, a value of 100.6 gives floor(2020.6) = 2020, and 2000 gives
  // 3920, held to 3839. A value left of the origin becomes 0, which also matters for the cast: a
  // negative offset has no unsigned value.
  double offset = std::floor(value - origin);
  if (offset < 0) offset = 0;
  if (offset > extent - 1) offset = extent - 1;
  return {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(extent)};
}

}  // namespace

bool WaylandClient::click(double x, double y, const LayoutRect& bounds) {
  // With an extent below 1, extent - 1 in within() would be negative and its conversion to
  // unsigned undefined.
  if (!pointer_ || bounds.width < 1 || bounds.height < 1) return false;
  const auto [px, width] = within(x, bounds.x, bounds.width);
  const auto [py, height] = within(y, bounds.y, bounds.height);
  zwlr_virtual_pointer_v1_motion_absolute(pointer_, now(), px, py, width, height);
  // A frame closes one group of pointer events. Motion, press and release each get their own, so
  // the pointer has arrived before the button goes down.
  zwlr_virtual_pointer_v1_frame(pointer_);
  zwlr_virtual_pointer_v1_button(pointer_, now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
  zwlr_virtual_pointer_v1_frame(pointer_);
  zwlr_virtual_pointer_v1_button(pointer_, now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer_);
  return sync();
}

bool WaylandClient::scroll(double x, double y, const LayoutRect& bounds, int notches) {
  if (!pointer_ || bounds.width < 1 || bounds.height < 1) return false;
  const auto [px, width] = within(x, bounds.x, bounds.width);
  const auto [py, height] = within(y, bounds.y, bounds.height);
  zwlr_virtual_pointer_v1_motion_absolute(pointer_, now(), px, py, width, height);
  zwlr_virtual_pointer_v1_frame(pointer_);
  // One wheel click is 15 units of vertical axis, positive downwards.
  const int step = notches > 0 ? -1 : 1;
  // Each notch is a frame of its own: 3 notches give three events of -15 with a discrete step of
  // -1, and 0 only moves the pointer.
  for (int left = std::abs(notches); left > 0; --left) {
    zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(pointer_, now(), WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_int(15 * step),
                                          step);
    zwlr_virtual_pointer_v1_frame(pointer_);
  }
  return sync();
}

namespace {

// One screen copy in flight.
struct Frame {
  // Borrowed from the caller of copy(), which outlasts the wait in which it is used.
  const std::function<bool(int, int)>* admit = nullptr;
  wl_shm* shm = nullptr;
  std::uint32_t format = 0;
  int width = 0;
  int height = 0;
  int stride = 0;
  // Set by the first buffer event, so that a repeated one cannot allocate and request a copy
  // again.
  bool offered = false;
  bool refused = false;
  bool yInverted = false;
  bool ready = false;
  bool failed = false;
  wl_buffer* buffer = nullptr;
  std::shared_ptr<std::uint8_t> memory;

  bool finished() const { return ready || failed || refused; }
};

// Takes the compositor's offer of a size and layout, makes a buffer to match and requests the
// copy. Each rejection sets failed or refused, which ends the wait in copy() at once instead of at
// the deadline.
void frameBuffer(void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t format, std::uint32_t width,
                 std::uint32_t height, std::uint32_t stride) {
  auto* state = static_cast<Frame*>(data);
  if (state->offered) return;
  state->offered = true;
  // 32-bit words with the colour in the low 24 bits are all the logic reads.
  if (format != WL_SHM_FORMAT_XRGB8888 && format != WL_SHM_FORMAT_ARGB8888) {
    state->failed = true;
    return;
  }
  // Width is limited to 32768 before the stride is tested, so width * 4 cannot wrap. Rows may be
  // padded: a width of 1366 needs a stride of at least 5464.
  if (width == 0 || height == 0 || width > 1u << 15 || height > 1u << 15 || stride < width * 4) {
    state->failed = true;
    return;
  }
  // Asked before any memory is taken, and only with sizes that fit an int.
  if (!(*state->admit)(static_cast<int>(width), static_cast<int>(height))) {
    state->refused = true;
    return;
  }
  const std::size_t size = static_cast<std::size_t>(stride) * height;
  const int fd = sharedMemory(size);
  if (fd < 0) {
    state->failed = true;
    return;
  }
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    ::close(fd);
    state->failed = true;
    return;
  }
  state->memory = std::shared_ptr<std::uint8_t>(static_cast<std::uint8_t*>(mapped),
                                                [size](std::uint8_t* at) { ::munmap(at, size); });
  wl_shm_pool* pool = wl_shm_create_pool(state->shm, fd, static_cast<std::int32_t>(size));
  state->buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(width),
                                            static_cast<std::int32_t>(height), static_cast<std::int32_t>(stride), format);
  // The buffer keeps the pool's memory alive for the compositor, and our mapping stands without
  // the descriptor, so both can go right away.
  wl_shm_pool_destroy(pool);
  ::close(fd);
  state->format = format;
  state->width = static_cast<int>(width);
  state->height = static_cast<int>(height);
  state->stride = static_cast<int>(stride);
  zwlr_screencopy_frame_v1_copy(frame, state->buffer);
}

void frameFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
  static_cast<Frame*>(data)->yInverted = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}
void frameReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
  static_cast<Frame*>(data)->ready = true;
}
void frameFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->failed = true; }

// The last three events belong to later protocol versions. The manager is bound at version 1, so
// they do not arrive; binding a higher version would need functions here.
const zwlr_screencopy_frame_v1_listener frameListener{frameBuffer, frameFlags, frameReady, frameFailed, nullptr,
                                                      nullptr, nullptr};

}  // namespace

WaylandClient::CopyOutcome WaylandClient::copy(const std::string& outputName, const LayoutRect& region,
                                               const std::function<bool(int, int)>& admit, OutputPixels& into) {
  if (!canCopy()) return CopyOutcome::failed;
  wl_output* output = nullptr;
  for (const auto& known : outputs_) {
    if (known->name == outputName) output = known->output;
  }
  if (!output) return CopyOutcome::noOutput;
  Frame state;
  state.admit = &admit;
  state.shm = shm_;
  zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output_region(
      screencopy_, 1, output, static_cast<std::int32_t>(std::floor(region.x)),
      static_cast<std::int32_t>(std::floor(region.y)), static_cast<std::int32_t>(std::ceil(region.width)),
      static_cast<std::int32_t>(std::ceil(region.height)));
  zwlr_screencopy_frame_v1_add_listener(frame, &frameListener, &state);
  const bool answered = dispatchUntil([&] { return state.finished(); }, answerDeadline);
  // Destroyed before `state` goes out of scope, so no late event can reach it. The pixels outlast
  // the buffer because the mapping is ours.
  zwlr_screencopy_frame_v1_destroy(frame);
  if (state.buffer) wl_buffer_destroy(state.buffer);
  if (state.refused) return CopyOutcome::refused;
  if (!answered || !state.ready) return CopyOutcome::failed;
  if (state.yInverted) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(state.stride));
    // Rows are swapped from both ends towards the middle: of 5 rows, 0 changes with 4 and 1 with
    // 3, while 2 stays.
    for (int top = 0, bottom = state.height - 1; top < bottom; ++top, --bottom) {
      std::uint8_t* a = state.memory.get() + static_cast<std::size_t>(top) * state.stride;
      std::uint8_t* b = state.memory.get() + static_cast<std::size_t>(bottom) * state.stride;
      std::memcpy(row.data(), a, row.size());
      std::memcpy(a, b, row.size());
      std::memcpy(b, row.data(), row.size());
    }
  }
  into.width = state.width;
  into.height = state.height;
  into.stride = state.stride;
  // Shares the mapping, so the pixels outlive `state`. `into` is written only on this path; the
  // other outcomes leave it as it was.
  into.memory = state.memory;
  return CopyOutcome::copied;
}

}  // namespace kilvra::windowcontrol::wlroots
