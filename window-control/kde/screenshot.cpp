#include "window-control/kde/screenshot.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "window-control/kde/kwin_names.h"

namespace kilvra::windowcontrol {

namespace {

// A capture of a large window takes well under a second; a KWin that has
// not answered in this time will not.
constexpr std::chrono::milliseconds captureTimeout{5000};
constexpr char unauthorizedError[] = "org.kde.KWin.ScreenShot2.Error.NoAuthorized";

struct Descriptor {
  int value = -1;
  explicit Descriptor(int descriptor) : value(descriptor) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  void reset() {
    if (value >= 0) ::close(value);
    value = -1;
  }
};

// What KWin answers about the image it writes.
struct Answer {
  bool done = false;
  std::string error;
  std::string errorName;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::uint32_t format = 0;
  std::string type;
};

int readAnswer(sd_bus_message* reply, void* data, sd_bus_error*) {
  auto* answer = static_cast<Answer*>(data);
  answer->done = true;
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    answer->errorName = error->name ? error->name : "";
    answer->error = error->message && *error->message ? error->message : "The window could not be captured.";
    return 0;
  }
  if (sd_bus_message_enter_container(reply, 'a', "{sv}") < 0) return 0;
  while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(reply, "s", &key) < 0 || !key) break;
    const std::string name(key);
    char type = 0;
    const char* contents = nullptr;
    sd_bus_message_peek_type(reply, &type, &contents);
    if (contents && std::strcmp(contents, "u") == 0 &&
        (name == "width" || name == "height" || name == "stride" || name == "format")) {
      std::uint32_t value = 0;
      sd_bus_message_read(reply, "v", "u", &value);
      if (name == "width") answer->width = value;
      if (name == "height") answer->height = value;
      if (name == "stride") answer->stride = value;
      if (name == "format") answer->format = value;
    } else if (contents && std::strcmp(contents, "s") == 0 && name == "type") {
      const char* value = nullptr;
      sd_bus_message_read(reply, "v", "s", &value);
      if (value) answer->type = value;
    } else {
      sd_bus_message_skip(reply, "v");
    }
    sd_bus_message_exit_container(reply);
  }
  sd_bus_message_exit_container(reply);
  return 0;
}

// KWin's CaptureWindow call for `handle`, writing into `pipe`; nothing when
// it cannot be built. The message holds its own copy of `pipe`.
sd_bus_message* newCaptureCall(sd_bus* bus, const std::string& handle, int pipe) {
  const KWinNames& names = kwinNames();
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(bus, &call, names.screenshotService, names.screenshotPath,
                                     names.screenshotInterface, "CaptureWindow") < 0) {
    return nullptr;
  }
  if (sd_bus_message_append(call, "sa{sv}h", handle.c_str(), 3, "include-decoration", "b", 1, "include-cursor", "b", 1,
                            "native-resolution", "b", 0, pipe) < 0) {
    sd_bus_message_unref(call);
    return nullptr;
  }
  return call;
}

// Sends CaptureWindow for `handle` and reads the pipe until KWin closes its
// end and has answered, or the deadline passes.
std::optional<Answer> askForCapture(sd_bus* bus, const std::string& handle, std::vector<std::uint8_t>& bytes,
                                    std::uint64_t byteBudget) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) < 0) return std::nullopt;
  Descriptor readEnd(ends[0]);
  Descriptor writeEnd(ends[1]);
  sd_bus_message* call = newCaptureCall(bus, handle, writeEnd.value);
  if (!call) return std::nullopt;
  Answer answer;
  sd_bus_slot* slot = nullptr;
  const std::uint64_t timeout = std::chrono::duration_cast<std::chrono::microseconds>(captureTimeout).count();
  int built = sd_bus_call_async(bus, &slot, call, readAnswer, &answer, timeout);
  if (built >= 0) sd_bus_flush(bus);
  // The message holds a copy of the write end until it is freed; it has
  // been sent, so both copies go now.
  sd_bus_message_unref(call);
  writeEnd.reset();
  if (built < 0) {
    sd_bus_slot_unref(slot);
    return std::nullopt;
  }
  const auto deadline = std::chrono::steady_clock::now() + captureTimeout;
  bool ended = false;
  bool overBudget = false;
  std::vector<std::uint8_t> chunk(1 << 16);
  while (!(ended && answer.done)) {
    if (sd_bus_process(bus, nullptr) > 0) continue;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watched[2] = {{ended ? -1 : readEnd.value, POLLIN, 0}, {sd_bus_get_fd(bus), 0, 0}};
    watched[1].events = static_cast<short>(sd_bus_get_events(bus));
    std::uint64_t busTimeout = 0;
    int wait = static_cast<int>(left.count());
    if (sd_bus_get_timeout(bus, &busTimeout) > 0 && busTimeout != UINT64_MAX) wait = std::min(wait, 10);
    if (::poll(watched, 2, wait) < 0 && errno != EINTR) break;
    if (!ended && (watched[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t got = ::read(readEnd.value, chunk.data(), chunk.size());
      if (got > 0) {
        if (bytes.size() + static_cast<std::size_t>(got) > byteBudget) {
          overBudget = true;
          ended = true;
        } else {
          bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
        }
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        ended = true;
      }
    }
  }
  sd_bus_slot_unref(slot);
  if (!answer.done || overBudget) return std::nullopt;
  return answer;
}

// KWin answers on the bus but offers no ScreenShot2: KWin 6 registers the
// screenshot service's name and object only while its screenshot effect is
// loaded, which needs OpenGL compositing, so without it nobody owns the name
// (ServiceUnknown) although KWin does; an older KWin may lack the object or
// the method. A ServiceUnknown while KWin itself is gone is no such case.
bool missingScreenshot(KWinBus& bus, const std::string& errorName) {
  if (errorName.find("ServiceUnknown") != std::string::npos || errorName.find("NameHasNoOwner") != std::string::npos) {
    return bus.kwinOwner().has_value();
  }
  return errorName.find("UnknownMethod") != std::string::npos ||
         errorName.find("UnknownObject") != std::string::npos ||
         errorName.find("UnknownInterface") != std::string::npos;
}

}  // namespace

Result<KWinPixels> captureKWinWindow(KWinBus& bus, const std::string& internalId, std::uint64_t byteBudget) {
  const Failure unusable{"KWin", 1, "The window could not be captured."};
  if (!bus.bus()) return unusable;
  std::vector<std::uint8_t> bytes;
  auto answer = askForCapture(bus.bus(), internalId, bytes, byteBudget);
  if (!answer) return unusable;
  if (missingScreenshot(bus, answer->errorName)) return Failure{"KWin", 1, kwinCaptureUnavailable};
  if (!answer->error.empty()) return Failure{"KWin", 1, answer->error};
  // QImage formats: RGB32 (4), ARGB32 (5) and ARGB32 premultiplied (6) are
  // native-endian 0xAARRGGBB words; RGBX8888 (16), RGBA8888 (17, 18) are
  // R, G, B, A bytes in memory.
  const std::uint32_t format = answer->format;
  const bool words = format == 4 || format == 5 || format == 6;
  const bool rgbaBytes = format == 16 || format == 17 || format == 18;
  if ((!answer->type.empty() && answer->type != "raw") || (!words && !rgbaBytes) || answer->width == 0 ||
      answer->height == 0 || answer->stride < answer->width * 4u ||
      static_cast<std::uint64_t>(answer->stride) * answer->height > bytes.size()) {
    return unusable;
  }
  KWinPixels pixels;
  pixels.width = static_cast<int>(answer->width);
  pixels.height = static_cast<int>(answer->height);
  pixels.pixels.resize(static_cast<std::size_t>(answer->width) * answer->height);
  for (std::uint32_t y = 0; y < answer->height; ++y) {
    const std::uint8_t* row = bytes.data() + static_cast<std::size_t>(y) * answer->stride;
    std::uint32_t* out = pixels.pixels.data() + static_cast<std::size_t>(y) * answer->width;
    for (std::uint32_t x = 0; x < answer->width; ++x) {
      const std::uint8_t* pixel = row + x * 4u;
      if (words) {
        std::memcpy(&out[x], pixel, 4);
      } else {
        out[x] = (std::uint32_t{pixel[3]} << 24) | (std::uint32_t{pixel[0]} << 16) | (std::uint32_t{pixel[1]} << 8) |
                 pixel[2];
      }
    }
  }
  return pixels;
}

std::unique_ptr<PendingReply> askCaptureState(KWinBus& bus) {
  if (!bus.bus()) return nullptr;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) < 0) return nullptr;
  Descriptor writeEnd(ends[1]);
  sd_bus_message* call = newCaptureCall(bus.bus(), "{00000000-0000-0000-0000-000000000000}", writeEnd.value);
  if (!call) {
    ::close(ends[0]);
    return nullptr;
  }
  auto pending = bus.send(call);
  // The message held its own copy of the write end; the read end stays
  // open until the answer is in, so KWin never writes into a closed pipe.
  if (!pending) {
    ::close(ends[0]);
    return nullptr;
  }
  pending->keptOpen = ends[0];
  return pending;
}

KWinCapture captureStateIn(const PendingReply* reply, bool kwinOwned) {
  if (!reply || !reply->done()) return KWinCapture::refused;
  const std::string errorName = reply->errorName();
  if (errorName == unauthorizedError) return KWinCapture::refused;
  // Any other answer about the window that does not exist came from a
  // screenshot service that would have captured one that does; KWin gone is
  // no answer.
  const bool nobody =
      errorName.find("ServiceUnknown") != std::string::npos || errorName.find("NameHasNoOwner") != std::string::npos;
  if (nobody) return kwinOwned ? KWinCapture::unavailable : KWinCapture::refused;
  if (errorName.find("UnknownMethod") != std::string::npos || errorName.find("UnknownObject") != std::string::npos ||
      errorName.find("UnknownInterface") != std::string::npos) {
    return KWinCapture::unavailable;
  }
  return KWinCapture::granted;
}

KWinCapture kwinCaptureState(KWinBus& bus) {
  auto probe = askCaptureState(bus);
  auto owner = bus.askKWinOwner();
  if (!probe || !owner || !bus.await({probe.get(), owner.get()}, captureTimeout)) return KWinCapture::refused;
  return captureStateIn(probe.get(), KWinBus::ownerIn(owner.get()).has_value());
}

}  // namespace kilvra::windowcontrol
