#include "window-control/gnome/shell_client.h"

#include <systemd/sd-bus.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <filesystem>
#include <memory>

#include "window-control/linux/process_info.h"

namespace kilvra::windowcontrol {

namespace {

constexpr const char* service = "org.kilvra.WindowControl";
constexpr const char* objectPath = "/org/kilvra/WindowControl";
constexpr const char* interfaceName = "org.kilvra.WindowControl1";
// The bus's answer for a method the extension does not offer.
constexpr const char* unknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
// The bits of a window's flags in ListWindowsPacked.
namespace ListedFlag {
constexpr unsigned x11 = 1;
constexpr unsigned normal = 2;
constexpr unsigned skipTaskbar = 4;
constexpr unsigned focused = 8;
constexpr unsigned minimized = 16;
constexpr unsigned onActiveWorkspace = 32;
constexpr unsigned all = 63;
}  // namespace ListedFlag
// Activate and CommitText wait up to a second inside the shell; a capture
// of a large window takes a few tenths.
constexpr std::uint64_t callTimeoutMicroseconds = 5'000'000;

struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// The bus's or the extension's reason, with the error's name as the domain
// so callers can tell the extension's refusals apart.
Failure busFailure(const sd_bus_error& error, int result) {
  Failure failure;
  failure.domain = error.name ? error.name : "org.freedesktop.DBus.Error.Failed";
  failure.code = 1;
  failure.message = error.message ? error.message : std::strerror(-result);
  return failure;
}

Failure malformed() {
  return Failure{"org.freedesktop.DBus.Error.InvalidArgs", 1, "The window-control extension gave an answer of the wrong shape."};
}

// Calls `member` on the connection `shell` names (the shell's own, so that
// nothing of the request reaches another holder of the extension's name);
// `append` adds the arguments to the message.
template <class Append>
Result<Message> call(sd_bus* bus, const Result<std::string>& shell, const char* member, Append append) {
  if (!bus) return Failure{"org.freedesktop.DBus.Error.Disconnected", 1, "The session bus cannot be reached."};
  if (!shell) return shell.failure();
  sd_bus_message* raw = nullptr;
  int result = sd_bus_message_new_method_call(bus, &raw, shell.value().c_str(), objectPath, interfaceName, member);
  if (result < 0) return Failure{"org.freedesktop.DBus.Error.NoMemory", 1, std::strerror(-result)};
  Message request(raw);
  if (!append(request.get())) return Failure{"org.freedesktop.DBus.Error.InvalidArgs", 1, "A request could not be built."};
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  result = sd_bus_call(bus, request.get(), callTimeoutMicroseconds, &error, &reply);
  if (result < 0) {
    Failure failure = busFailure(error, result);
    sd_bus_error_free(&error);
    return failure;
  }
  sd_bus_error_free(&error);
  return Message(reply);
}

Result<Message> call(sd_bus* bus, const Result<std::string>& shell, const char* member) {
  return call(bus, shell, member, [](sd_bus_message*) { return true; });
}

Result<ShellOutcome> outcome(Result<Message> reply) {
  if (!reply) return reply.failure();
  const char* word = nullptr;
  if (sd_bus_message_read(reply->get(), "s", &word) < 0 || !word) return malformed();
  const std::string_view text(word);
  if (text == "delivered") return ShellOutcome::delivered;
  if (text == "noTextInput") return ShellOutcome::noTextInput;
  if (text == "heldBack") return ShellOutcome::heldBack;
  if (text == "unconfirmed") return ShellOutcome::unconfirmed;
  return malformed();
}

// The holder of the extension's name changed: the one last found (the
// string `known` points to) is forgotten.
int forgetHolder(sd_bus_message* message, void* known, sd_bus_error*) {
  const char* name = nullptr;
  if (sd_bus_message_read(message, "s", &name) < 0 || !name || std::strcmp(name, service) == 0) {
    static_cast<std::string*>(known)->clear();
  }
  return 0;
}

}  // namespace

bool isGnomeShell(std::int32_t pid) {
  struct stat owner {};
  if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid)).c_str(), &owner) != 0 || owner.st_uid != ::getuid()) {
    return false;
  }
  auto executable = executablePath(pid);
  return executable && std::filesystem::path(*executable).filename() == "gnome-shell";
}

GnomeShellClient::GnomeShellClient(ShellCheck isShell) : isShell_(std::move(isShell)) {}

void GnomeShellClient::dropAsked() {
  // Unreferencing a pending call's slot cancels it: its reply is dropped when it comes.
  asked_.call = sd_bus_slot_unref(asked_.call);
  asked_.reply = sd_bus_message_unref(asked_.reply);
}

Result<std::string> GnomeShellClient::shellConnection(bool keepAsked) {
  if (!keepAsked) dropAsked();
  sd_bus* b = bus();
  if (!b) return Failure{"org.freedesktop.DBus.Error.Disconnected", 1, "The session bus cannot be reached."};
  // Who holds the extension's name now: the shell may have been replaced
  // since. The daemon announces each change before it handles anything this
  // process sends after it, so with the announcements taken in, the holder
  // last found still holds the name; without them, it is asked every call.
  if (ownerWatch_) {
    while (sd_bus_process(b, nullptr) > 0) {
    }
    if (!shellConnection_.empty()) return shellConnection_;
  }
  sd_bus_creds* creds = nullptr;
  const char* unique = nullptr;
  std::string owner;
  if (sd_bus_get_name_creds(b, service, SD_BUS_CREDS_UNIQUE_NAME, &creds) >= 0 &&
      sd_bus_creds_get_unique_name(creds, &unique) >= 0 && unique) {
    owner = unique;
  }
  sd_bus_creds_unref(creds);
  if (owner.empty()) {
    return Failure{"org.freedesktop.DBus.Error.ServiceUnknown", 1, "The window-control extension is not running."};
  }
  if (owner == shellConnection_) return owner;
  // The bus daemon's word on the process behind that connection, which the
  // connection cannot choose. Unique names are never reused, so the answer
  // is kept for the name.
  creds = nullptr;
  pid_t pid = 0;
  const bool known = sd_bus_get_name_creds(b, owner.c_str(), SD_BUS_CREDS_PID, &creds) >= 0 &&
                     sd_bus_creds_get_pid(creds, &pid) >= 0;
  sd_bus_creds_unref(creds);
  if (!known || !isShell_ || !isShell_(static_cast<std::int32_t>(pid))) {
    return Failure{notTheShell, 1, "The window-control extension's name is held by another program than GNOME Shell."};
  }
  shellConnection_ = owner;
  // The name changed hands since it was last found, if only from the shell
  // to itself: the extension may have been turned off and on again, newer.
  olderExtension_.clear();
  return owner;
}

GnomeShellClient::~GnomeShellClient() {
  dropAsked();
  sd_bus_slot_unref(ownerWatch_);
  if (bus_) sd_bus_flush_close_unref(bus_);
}

// The session bus of DBUS_SESSION_BUS_ADDRESS (or the user's runtime
// folder), opened on first use and again after it was lost.
sd_bus* GnomeShellClient::bus() {
  if (bus_ && sd_bus_is_open(bus_) > 0) return bus_;
  dropAsked();
  ownerWatch_ = sd_bus_slot_unref(ownerWatch_);
  if (bus_) sd_bus_flush_close_unref(bus_);
  bus_ = nullptr;
  shellConnection_.clear();
  sd_bus* opened = nullptr;
  if (sd_bus_open_user(&opened) < 0) return nullptr;
  bus_ = opened;
  // Every change of the extension's holder is announced from here on; the
  // match is in place once the daemon has answered this call.
  const std::string rule = std::string("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                       "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
                           service + "'";
  if (sd_bus_add_match(bus_, &ownerWatch_, rule.c_str(), forgetHolder, &shellConnection_) < 0) ownerWatch_ = nullptr;
  return bus_;
}

Result<ShellStatus> GnomeShellClient::status() {
  auto reply = call(bus(), shellConnection(true), "Status");
  if (!reply) return reply.failure();
  int allowed = 0;
  int locked = 0;
  int ready = 0;
  if (sd_bus_message_read(reply->get(), "bbb", &allowed, &locked, &ready) < 0) return malformed();
  return ShellStatus{allowed != 0, locked != 0, ready != 0};
}

Result<bool> GnomeShellClient::requestPermission() {
  auto reply = call(bus(), shellConnection(), "RequestPermission");
  if (!reply) return reply.failure();
  int allowed = 0;
  if (sd_bus_message_read(reply->get(), "b", &allowed) < 0) return malformed();
  return allowed != 0;
}

const char* GnomeShellClient::listMethod(const std::string& shell) const {
  return shell == olderExtension_ ? "ListWindows" : "ListWindowsPacked";
}

Result<std::vector<ShellWindow>> GnomeShellClient::listWindows() {
  auto shell = shellConnection();
  if (!shell) return shell.failure();
  const std::string answering = shell.value();
  auto reply = call(bus(), shell, listMethod(answering));
  if (!reply) {
    if (reply.failure().domain == unknownMethod) {
      // Either way is unknown (an extension turned off, say): the newer
      // way is asked first again next time.
      if (olderExtension_ == answering) {
        olderExtension_.clear();
        return reply.failure();
      }
      olderExtension_ = answering;
      return listWindows();
    }
    return reply.failure();
  }
  return windowsFrom(answering, reply->get());
}

Result<std::vector<ShellWindow>> GnomeShellClient::windowsFrom(const std::string& shell, sd_bus_message* reply) {
  return shell == olderExtension_ ? windowsIn(reply) : packedWindowsIn(reply);
}

void GnomeShellClient::askWindows() {
  dropAsked();
  sd_bus* b = bus();
  auto shell = shellConnection();
  if (!b || !shell) return;
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(b, &raw, shell.value().c_str(), objectPath, interfaceName,
                                     listMethod(shell.value())) < 0) {
    return;
  }
  Message request(raw);
  auto taken = [](sd_bus_message* reply, void* asked, sd_bus_error*) {
    auto* into = static_cast<Asked*>(asked);
    sd_bus_message_unref(into->reply);
    into->reply = sd_bus_message_ref(reply);
    return 0;
  };
  if (sd_bus_call_async(b, &asked_.call, request.get(), taken, &asked_, callTimeoutMicroseconds) < 0) {
    asked_.call = nullptr;
    return;
  }
  asked_.at = std::chrono::steady_clock::now();
  asked_.shell = shell.value();
}

Result<std::vector<ShellWindow>> GnomeShellClient::askedWindows() {
  sd_bus* b = bus();
  if (!asked_.call || !b || std::chrono::steady_clock::now() - asked_.at >= askedFresh) return listWindows();
  // The reply is taken in as sd-bus handles what has arrived.
  const auto deadline = asked_.at + std::chrono::microseconds(callTimeoutMicroseconds);
  while (!asked_.reply) {
    const int handled = sd_bus_process(b, nullptr);
    if (handled < 0) break;
    if (handled > 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || sd_bus_wait(b, static_cast<std::uint64_t>(left.count())) < 0) break;
  }
  Message reply(asked_.reply);
  asked_.reply = nullptr;
  asked_.call = sd_bus_slot_unref(asked_.call);
  if (!reply) return listWindows();
  if (const sd_bus_error* error = sd_bus_message_get_error(reply.get())) {
    // An extension from before ListWindowsPacked: asked again the older way.
    if (sd_bus_error_has_name(error, unknownMethod) && olderExtension_ != asked_.shell) {
      olderExtension_ = asked_.shell;
      return listWindows();
    }
    return busFailure(*error, -sd_bus_message_get_errno(reply.get()));
  }
  return windowsFrom(asked_.shell, reply.get());
}

Result<std::vector<ShellWindow>> GnomeShellClient::packedWindowsIn(sd_bus_message* m) {
  constexpr std::size_t stringsEach = 4;
  constexpr std::size_t numbersEach = 8;
  std::vector<const char*> strings;
  if (sd_bus_message_enter_container(m, 'a', "s") < 0) return malformed();
  for (;;) {
    const char* text = nullptr;
    const int read = sd_bus_message_read_basic(m, 's', &text);
    if (read < 0) return malformed();
    if (read == 0) break;
    strings.push_back(text);
  }
  if (sd_bus_message_exit_container(m) < 0) return malformed();
  const void* bytes = nullptr;
  std::size_t size = 0;
  if (sd_bus_message_read_array(m, 'd', &bytes, &size) < 0 || size % sizeof(double) != 0) return malformed();
  const std::size_t count = strings.size() / stringsEach;
  if (strings.size() % stringsEach != 0 || size / sizeof(double) != count * numbersEach) return malformed();
  // Each number whole and within its field's range.
  auto number = [&](std::size_t window, std::size_t field, double low, double high, auto& into) {
    double value = 0;
    std::memcpy(&value, static_cast<const char*>(bytes) + (window * numbersEach + field) * sizeof(double), sizeof value);
    if (!(value >= low && value <= high) || value != std::floor(value)) return false;
    into = static_cast<std::remove_reference_t<decltype(into)>>(value);
    return true;
  };
  constexpr double int32Low = std::numeric_limits<std::int32_t>::min();
  constexpr double int32High = std::numeric_limits<std::int32_t>::max();
  constexpr double wholeDoubles = 9007199254740992.0;  // 2^53: every whole number up to it is exact
  std::vector<ShellWindow> windows(count);
  for (std::size_t i = 0; i < count; ++i) {
    ShellWindow& w = windows[i];
    unsigned flags = 0;
    if (!number(i, 0, 0, wholeDoubles, w.id) || !number(i, 1, int32Low, int32High, w.pid) ||
        !number(i, 2, int32Low, int32High, w.x) || !number(i, 3, int32Low, int32High, w.y) ||
        !number(i, 4, int32Low, int32High, w.width) || !number(i, 5, int32Low, int32High, w.height) ||
        !number(i, 6, 0, std::numeric_limits<std::uint32_t>::max(), w.xWindow) || !number(i, 7, 0, ListedFlag::all, flags)) {
      return malformed();
    }
    w.title = strings[i * stringsEach];
    w.windowClass = strings[i * stringsEach + 1];
    w.desktopFile = strings[i * stringsEach + 2];
    w.applicationName = strings[i * stringsEach + 3];
    w.x11 = (flags & ListedFlag::x11) != 0;
    w.normal = (flags & ListedFlag::normal) != 0;
    w.skipTaskbar = (flags & ListedFlag::skipTaskbar) != 0;
    w.focused = (flags & ListedFlag::focused) != 0;
    w.minimized = (flags & ListedFlag::minimized) != 0;
    w.onActiveWorkspace = (flags & ListedFlag::onActiveWorkspace) != 0;
  }
  return windows;
}

Result<std::vector<ShellWindow>> GnomeShellClient::windowsIn(sd_bus_message* m) {
  if (sd_bus_message_enter_container(m, 'a', "(tissssiiiibtbbbbb)") < 0) return malformed();
  std::vector<ShellWindow> windows;
  for (;;) {
    const int entered = sd_bus_message_enter_container(m, 'r', "tissssiiiibtbbbbb");
    if (entered < 0) return malformed();
    if (entered == 0) break;
    ShellWindow w;
    const char* title = nullptr;
    const char* windowClass = nullptr;
    const char* desktopFile = nullptr;
    const char* applicationName = nullptr;
    int x11 = 0, normal = 0, skipTaskbar = 0, focused = 0, minimized = 0, onActiveWorkspace = 0;
    if (sd_bus_message_read(m, "tissssiiiibtbbbbb", &w.id, &w.pid, &title, &windowClass, &desktopFile,
                            &applicationName, &w.x, &w.y, &w.width, &w.height, &x11, &w.xWindow, &normal,
                            &skipTaskbar, &focused, &minimized, &onActiveWorkspace) < 0 ||
        sd_bus_message_exit_container(m) < 0) {
      return malformed();
    }
    w.title = title;
    w.windowClass = windowClass;
    w.desktopFile = desktopFile;
    w.applicationName = applicationName;
    w.x11 = x11 != 0;
    w.normal = normal != 0;
    w.skipTaskbar = skipTaskbar != 0;
    w.focused = focused != 0;
    w.minimized = minimized != 0;
    w.onActiveWorkspace = onActiveWorkspace != 0;
    windows.push_back(std::move(w));
  }
  return windows;
}

Result<bool> GnomeShellClient::activate(std::uint64_t window) {
  auto reply = call(bus(), shellConnection(), "Activate", [&](sd_bus_message* m) { return sd_bus_message_append(m, "t", window) >= 0; });
  if (!reply) return reply.failure();
  int focused = 0;
  if (sd_bus_message_read(reply->get(), "b", &focused) < 0) return malformed();
  return focused != 0;
}

Result<std::uint64_t> GnomeShellClient::focusedWindow() {
  auto reply = call(bus(), shellConnection(), "FocusedWindow");
  if (!reply) return reply.failure();
  std::uint64_t window = 0;
  if (sd_bus_message_read(reply->get(), "t", &window) < 0) return malformed();
  return window;
}

Result<ShellOutcome> GnomeShellClient::commitText(std::uint64_t window, const std::string& text) {
  return outcome(call(bus(), shellConnection(), "CommitText", [&](sd_bus_message* m) {
    return sd_bus_message_append(m, "ts", window, text.c_str()) >= 0;
  }));
}

Result<ShellOutcome> GnomeShellClient::pressKey(std::uint64_t window, const std::vector<std::uint32_t>& modifiers,
                                                std::uint32_t keyval) {
  return outcome(call(bus(), shellConnection(), "PressKey", [&](sd_bus_message* m) {
    return sd_bus_message_append(m, "t", window) >= 0 &&
           sd_bus_message_append_array(m, 'u', modifiers.data(), modifiers.size() * sizeof(std::uint32_t)) >= 0 &&
           sd_bus_message_append(m, "u", keyval) >= 0;
  }));
}

Result<ShellOutcome> GnomeShellClient::click(std::uint64_t window, double x, double y) {
  return outcome(call(bus(), shellConnection(), "Click", [&](sd_bus_message* m) { return sd_bus_message_append(m, "tdd", window, x, y) >= 0; }));
}

Result<ShellOutcome> GnomeShellClient::scroll(std::uint64_t window, double x, double y, std::int32_t steps) {
  return outcome(call(bus(), shellConnection(), "Scroll", [&](sd_bus_message* m) {
    return sd_bus_message_append(m, "tddi", window, x, y, steps) >= 0;
  }));
}

Result<ShellPicture> GnomeShellClient::capture(std::uint64_t window) {
  auto reply = call(bus(), shellConnection(), "Capture", [&](sd_bus_message* m) { return sd_bus_message_append(m, "t", window) >= 0; });
  if (!reply) return reply.failure();
  ShellPicture picture;
  const void* bytes = nullptr;
  std::size_t size = 0;
  if (sd_bus_message_read(reply->get(), "ii", &picture.width, &picture.height) < 0 ||
      sd_bus_message_read_array(reply->get(), 'y', &bytes, &size) < 0) {
    return malformed();
  }
  const auto* first = static_cast<const std::uint8_t*>(bytes);
  picture.png.assign(first, first + size);
  return picture;
}

}  // namespace kilvra::windowcontrol
