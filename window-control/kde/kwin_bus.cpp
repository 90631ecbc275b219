#include "window-control/kde/kwin_bus.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "common/uuid.h"
#include "window-control/kde/kwin_names.h"
#include "window-control/kde/window_script.h"

namespace kilvra::windowcontrol {

namespace {

constexpr char replyPath[] = "/org/kilvra/WindowControl";
constexpr char replyInterface[] = "org.kilvra.WindowControl1";
// A list of a few hundred windows is tens of kilobytes; anything far larger
// is not the script's answer.
constexpr std::size_t deliveryLimit = 4u << 20;
// KWin answers its own calls within milliseconds; one that does not must not
// hold a request for sd-bus's default 25 seconds.
constexpr std::uint64_t callTimeoutMicroseconds = 2'000'000;

bool writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

KWinBus::~KWinBus() {
  if (bus_) sd_bus_flush_close_unref(bus_);
}

bool KWinBus::connected() {
  if (bus_) return true;
  if (tried_) return false;
  tried_ = true;
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return false;
  sd_bus_set_method_call_timeout(bus, callTimeoutMicroseconds);
  // One plain handler for the object rather than a vtable, so the sender is
  // checked before anything in the message is looked at.
  if (sd_bus_add_object(bus, nullptr, replyPath, &KWinBus::onDeliver, this) < 0) {
    sd_bus_flush_close_unref(bus);
    return false;
  }
  bus_ = bus;
  return true;
}

std::optional<std::string> KWinBus::kwinOwner() {
  if (!connected()) return std::nullopt;
  sd_bus_error error{};
  sd_bus_message* reply = nullptr;
  int status = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetNameOwner", &error, &reply, "s", kwinNames().service);
  sd_bus_error_free(&error);
  if (status < 0) return std::nullopt;
  const char* owner = nullptr;
  std::optional<std::string> result;
  if (sd_bus_message_read(reply, "s", &owner) >= 0 && owner) result = owner;
  sd_bus_message_unref(reply);
  return result;
}

std::optional<std::int32_t> KWinBus::kwinPid() {
  if (!connected()) return std::nullopt;
  sd_bus_creds* creds = nullptr;
  if (sd_bus_get_name_creds(bus_, kwinNames().service, SD_BUS_CREDS_PID, &creds) < 0) return std::nullopt;
  pid_t pid = 0;
  std::optional<std::int32_t> result;
  if (sd_bus_creds_get_pid(creds, &pid) >= 0 && pid > 0) result = static_cast<std::int32_t>(pid);
  sd_bus_creds_unref(creds);
  return result;
}

bool KWinBus::scriptingAvailable() {
  if (!connected()) return false;
  // A harmless question that only KWin's scripting object answers.
  sd_bus_error error{};
  int status = sd_bus_call_method(bus_, kwinNames().service, kwinNames().scriptingPath, kwinNames().scriptingInterface,
                                  "isScriptLoaded", &error, nullptr, "s", "kilvra-window-control-probe");
  sd_bus_error_free(&error);
  return status >= 0;
}

int KWinBus::onDeliver(sd_bus_message* message, void* data, sd_bus_error*) {
  auto* self = static_cast<KWinBus*>(data);
  if (!sd_bus_message_is_method_call(message, replyInterface, "Deliver")) return 0;
  const char* sender = sd_bus_message_get_sender(message);
  // Only KWin, running the script this run started, may answer.
  if (!sender || self->expectedSender_.empty() || self->expectedSender_ != sender) {
    return sd_bus_reply_method_errorf(message, SD_BUS_ERROR_ACCESS_DENIED, "Not allowed.");
  }
  const char* token = nullptr;
  const char* text = nullptr;
  if (sd_bus_message_read(message, "ss", &token, &text) < 0 || !token || !text) {
    return sd_bus_reply_method_errorf(message, SD_BUS_ERROR_INVALID_ARGS, "Bad arguments.");
  }
  if (self->expectedToken_ == token && std::string_view(text).size() <= deliveryLimit) {
    self->delivered_ = std::string(text);
  }
  return sd_bus_reply_method_return(message, "");
}

std::optional<std::string> KWinBus::scriptFolder() {
  // KWin reads the script from a file; a folder only this user can enter
  // keeps anyone else from swapping it before KWin reads it. It lives only
  // as long as one run, so a run that is killed leaves nothing behind for long.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string pattern = std::string(runtime && *runtime == '/' ? runtime : "/tmp") + "/kilvra-kwin-XXXXXX";
  if (!::mkdtemp(pattern.data())) return std::nullopt;
  return pattern;
}

bool KWinBus::loadAndRun(const std::string& path, const std::string& plugin) {
  const KWinNames& names = kwinNames();
  sd_bus_error error{};
  sd_bus_message* reply = nullptr;
  int status = sd_bus_call_method(bus_, names.service, names.scriptingPath, names.scriptingInterface, "loadScript",
                                  &error, &reply, "ss", path.c_str(), plugin.c_str());
  sd_bus_error_free(&error);
  std::int32_t id = -1;
  if (status >= 0) sd_bus_message_read(reply, "i", &id);
  sd_bus_message_unref(reply);
  if (id < 0) return false;
  // The first run finds out which of the two object path styles KWin uses.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int style = (scriptPathStyle_ + attempt) % 2;
    const std::string object = scriptObjectPath(style, id);
    error = {};
    status = sd_bus_call_method(bus_, names.service, object.c_str(), names.scriptInterface, "run", &error, nullptr, "");
    const bool unknownObject = status < 0 && sd_bus_error_has_name(&error, SD_BUS_ERROR_UNKNOWN_OBJECT);
    sd_bus_error_free(&error);
    if (status >= 0) {
      scriptPathStyle_ = style;
      return true;
    }
    if (!unknownObject) return false;
  }
  return false;
}

void KWinBus::unload(const std::string& plugin) {
  const KWinNames& names = kwinNames();
  sd_bus_error error{};
  sd_bus_call_method(bus_, names.service, names.scriptingPath, names.scriptingInterface, "unloadScript", &error,
                     nullptr, "s", plugin.c_str());
  sd_bus_error_free(&error);
}

std::optional<Json> KWinBus::runScript(const Json& task, std::chrono::milliseconds timeout) {
  if (!connected()) return std::nullopt;
  auto owner = kwinOwner();
  if (!owner) return std::nullopt;
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus_, &unique) < 0 || !unique) return std::nullopt;
  auto folder = scriptFolder();
  if (!folder) return std::nullopt;

  const std::string token = newUuid();
  const std::string plugin = "kilvra-window-control-" + std::to_string(::getpid()) + "-" + std::to_string(++runs_);
  const std::string path = *folder + "/" + plugin + ".js";
  // The prelude is JSON, which is a JavaScript literal; ASCII-only output
  // leaves no line separator inside a string to end it early.
  // The script's names for each KWin generation, newest first.
  Json generations = Json::array();
  for (const KWinGeneration& generation : kwinNames().generations) {
    generations.push_back({{"list", generation.windowList}, {"active", generation.activeWindow}});
  }
  Json prelude{{"service", unique}, {"path", replyPath}, {"interface", replyInterface}, {"token", token},
               {"names", generations}, {"task", task}};
  std::string text = "var kilvra = " + prelude.dump(-1, ' ', true) + ";\n" + windowScript;
  {
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0) {
      ::rmdir(folder->c_str());
      return std::nullopt;
    }
    const bool written = writeAll(file, text);
    ::close(file);
    if (!written) {
      ::unlink(path.c_str());
      ::rmdir(folder->c_str());
      return std::nullopt;
    }
  }
  expectedToken_ = token;
  expectedSender_ = *owner;
  delivered_.reset();
  const bool running = loadAndRun(path, plugin);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running && !delivered_) {
    int processed = sd_bus_process(bus_, nullptr);
    if (processed < 0) break;
    if (processed > 0) continue;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    sd_bus_wait(bus_, static_cast<std::uint64_t>(left.count()));
  }
  unload(plugin);
  ::unlink(path.c_str());
  ::rmdir(folder->c_str());
  expectedToken_.clear();
  expectedSender_.clear();
  std::optional<std::string> answer = std::move(delivered_);
  delivered_.reset();
  if (!answer) return std::nullopt;
  auto parsed = parseBoundedJson(*answer, deliveryLimit);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

}  // namespace kilvra::windowcontrol
