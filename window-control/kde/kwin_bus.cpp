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

PendingReply::~PendingReply() {
  sd_bus_slot_unref(slot);
  sd_bus_message_unref(reply);
  if (keptOpen >= 0) ::close(keptOpen);
}

std::string PendingReply::errorName() const {
  if (!reply) return "";
  const sd_bus_error* error = sd_bus_message_get_error(reply);
  return error && error->name ? error->name : "";
}

namespace {

int takeReply(sd_bus_message* reply, void* data, sd_bus_error*) {
  auto* pending = static_cast<PendingReply*>(data);
  if (!pending->reply) pending->reply = sd_bus_message_ref(reply);
  return 1;
}

}  // namespace

std::unique_ptr<PendingReply> KWinBus::send(sd_bus_message* call) {
  if (!call) return nullptr;
  auto pending = std::make_unique<PendingReply>();
  const int status = sd_bus_call_async(bus_, &pending->slot, call, takeReply, pending.get(), 0);
  sd_bus_message_unref(call);
  if (status < 0) return nullptr;
  return pending;
}

std::unique_ptr<PendingReply> KWinBus::ask(const char* service, const char* path, const char* interface,
                                           const char* member, const char* argument) {
  if (!connected()) return nullptr;
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(bus_, &call, service, path, interface, member) < 0) return nullptr;
  if (argument && sd_bus_message_append(call, "s", argument) < 0) {
    sd_bus_message_unref(call);
    return nullptr;
  }
  return send(call);
}

std::shared_ptr<PendingReply> KWinBus::askKWinOwner() {
  return ask("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
             kwinNames().service);
}

std::optional<std::string> KWinBus::ownerIn(const PendingReply* pending) {
  if (!pending || !pending->answered()) return std::nullopt;
  const char* owner = nullptr;
  sd_bus_message_rewind(pending->reply, true);
  if (sd_bus_message_read(pending->reply, "s", &owner) < 0 || !owner || !*owner) return std::nullopt;
  return std::string(owner);
}

bool KWinBus::await(std::initializer_list<const PendingReply*> replies, std::chrono::milliseconds timeout) {
  if (!connected()) return false;
  return waitUntil(
      [&] {
        for (const PendingReply* pending : replies) {
          if (pending && !pending->done()) return false;
        }
        return true;
      },
      Clock::now() + timeout);
}

KWinBus::~KWinBus() {
  if (!bus_) return;
  unloadScript();
  sd_bus_flush_close_unref(bus_);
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
  if (sd_bus_add_object(bus, nullptr, replyPath, &KWinBus::onAwait, this) < 0) {
    sd_bus_flush_close_unref(bus);
    return false;
  }
  bus_ = bus;
  return true;
}

std::optional<std::string> KWinBus::kwinOwner() {
  auto pending = askKWinOwner();
  if (!pending || !await({pending.get()})) return std::nullopt;
  return ownerIn(pending.get());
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

std::unique_ptr<PendingReply> KWinBus::askScripting() {
  // A harmless question that only KWin's scripting object answers.
  const KWinNames& names = kwinNames();
  return ask(names.service, names.scriptingPath, names.scriptingInterface, "isScriptLoaded",
             "kilvra-window-control-probe");
}

bool KWinBus::scriptingAvailable() {
  auto pending = askScripting();
  return pending && await({pending.get()}) && pending->answered();
}

int KWinBus::onAwait(sd_bus_message* message, void* data, sd_bus_error*) {
  auto* self = static_cast<KWinBus*>(data);
  if (!sd_bus_message_is_method_call(message, replyInterface, "Await")) return 0;
  const char* sender = sd_bus_message_get_sender(message);
  // Only KWin, running the script this program loaded, may ask.
  if (!sender || self->owner_.empty() || self->owner_ != sender) {
    return sd_bus_reply_method_errorf(message, SD_BUS_ERROR_ACCESS_DENIED, "Not allowed.");
  }
  const char* token = nullptr;
  const char* text = nullptr;
  if (sd_bus_message_read(message, "ss", &token, &text) < 0 || !token || !text) {
    return sd_bus_reply_method_errorf(message, SD_BUS_ERROR_INVALID_ARGS, "Bad arguments.");
  }
  if (self->token_.empty() || self->token_ != token) {
    return sd_bus_reply_method_errorf(message, SD_BUS_ERROR_ACCESS_DENIED, "Not allowed.");
  }
  // The script runs: KWin has read its file.
  self->removeScriptFile();
  const std::string_view answer(text);
  if (!answer.empty() && self->awaited_ != 0 && answer.size() <= deliveryLimit) {
    // The answer names the question it answers; one for an earlier
    // question (given up on) is not this one's.
    auto parsed = parseBoundedJson(answer, deliveryLimit);
    if (parsed && parsed->is_object()) {
      auto serial = parsed->find("serial");
      if (serial != parsed->end() && serial->is_number_unsigned() && serial->get<std::uint64_t>() == self->awaited_) {
        parsed->erase(serial);
        self->delivered_ = std::move(parsed);
      }
    }
  }
  // The script asks one question at a time: an older held call is not
  // waited on any more.
  if (self->held_) {
    sd_bus_reply_method_errorf(self->held_, SD_BUS_ERROR_FAILED, "Superseded.");
    sd_bus_message_unref(self->held_);
  }
  self->held_ = sd_bus_message_ref(message);
  return 1;
}

bool KWinBus::pump() {
  for (;;) {
    int processed = sd_bus_process(bus_, nullptr);
    if (processed < 0) return false;
    if (processed == 0) return true;
  }
}

bool KWinBus::waitUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  while (!done()) {
    int processed = sd_bus_process(bus_, nullptr);
    if (processed < 0) return false;
    if (processed > 0) continue;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    sd_bus_wait(bus_, static_cast<std::uint64_t>(left.count()));
  }
  return true;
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

void KWinBus::removeScriptFile() {
  if (!scriptFile_.empty()) ::unlink(scriptFile_.c_str());
  if (!scriptFolder_.empty()) ::rmdir(scriptFolder_.c_str());
  scriptFile_.clear();
  scriptFolder_.clear();
}

bool KWinBus::answerHeld(const Json& task) {
  if (!held_) return false;
  sd_bus_message* held = held_;
  held_ = nullptr;
  const int status = sd_bus_reply_method_return(held, "s", task.dump(-1, ' ', true).c_str());
  sd_bus_message_unref(held);
  lastReply_ = now_();
  return status >= 0;
}

void KWinBus::unloadScript() {
  if (plugin_.empty()) return;
  answerHeld(Json{{"task", "quit"}});
  unload(plugin_);
  removeScriptFile();
  plugin_.clear();
  owner_.clear();
  token_.clear();
  awaited_ = 0;
  delivered_.reset();
  ahead_.reset();
  if (keepAliveTimer_ && mainThread_) mainThread_->cancel(*keepAliveTimer_);
  keepAliveTimer_.reset();
}

void KWinBus::keepAlive(Scheduler& mainThread) { mainThread_ = &mainThread; }

void KWinBus::armKeepAlive() {
  if (!mainThread_) return;
  if (keepAliveTimer_) mainThread_->cancel(*keepAliveTimer_);
  keepAliveTimer_ = mainThread_->after(keepAliveInterval, [this] {
    keepAliveTimer_.reset();
    if (plugin_.empty()) return;
    // The script asked again right after the last reply; that call is
    // answered "idle" so that it asks once more. A script that has not
    // asked by now (its call is given the bus's own time to arrive) is
    // unloaded, and loaded afresh at the next question.
    const auto deadline = Clock::now() + std::chrono::microseconds(callTimeoutMicroseconds);
    if (!waitUntil([this] { return held_ != nullptr; }, deadline) || !answerHeld(Json{{"task", "idle"}})) {
      unloadScript();
      return;
    }
    armKeepAlive();
  });
}

bool KWinBus::loadScript(const std::string& owner, const std::string& unique) {
  auto folder = scriptFolder();
  if (!folder) return false;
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
               {"names", generations}};
  std::string text = "var kilvra = " + prelude.dump(-1, ' ', true) + ";\n" + windowScript;
  int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (file < 0) {
    ::rmdir(folder->c_str());
    return false;
  }
  const bool written = writeAll(file, text);
  ::close(file);
  scriptFile_ = path;
  scriptFolder_ = *folder;
  if (!written) {
    removeScriptFile();
    return false;
  }
  plugin_ = plugin;
  owner_ = owner;
  token_ = token;
  lastReply_ = now_();
  if (!loadAndRun(path, plugin)) {
    unloadScript();
    return false;
  }
  return true;
}

bool KWinBus::askAhead(const Json& task, std::shared_ptr<PendingReply> owner) {
  ahead_.reset();
  if (!owner || !connected() || !pump()) return false;
  if (plugin_.empty() || !held_ || now_() - lastReply_ > heldCallLimit) return false;
  const std::uint64_t question = ++serial_;
  Json asked = task;
  asked["serial"] = question;
  awaited_ = question;
  delivered_.reset();
  if (!answerHeld(asked)) return false;
  ahead_ = Ahead{task, question, std::move(owner)};
  return true;
}

bool KWinBus::aheadAnswered(const PendingReply* owner) {
  if (!ahead_ || ahead_->serial != awaited_) return false;
  const std::uint64_t serial = ahead_->serial;
  const auto deadline = Clock::now() + std::chrono::microseconds(callTimeoutMicroseconds);
  if (!waitUntil([&] { return delivered_.has_value() || awaited_ != serial; }, deadline)) return false;
  const auto current = ownerIn(owner);
  return delivered_ && current && *current == owner_;
}

std::optional<Json> KWinBus::runScript(const Json& task, std::chrono::milliseconds timeout, bool takeAhead) {
  if (!connected()) return std::nullopt;
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus_, &unique) < 0 || !unique) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  std::optional<Ahead> ahead = std::move(ahead_);
  ahead_.reset();
  // Who owns KWin's name is asked together with the question: the answer
  // counts only when it came from that connection. A script loaded by
  // another (a KWin since restarted) is loaded afresh, with a new token, so
  // that calls of the old one are refused.
  std::shared_ptr<PendingReply> owner;
  Json asked = task;
  bool sent = false;
  if (takeAhead && ahead && ahead->task == task && ahead->serial == awaited_) {
    owner = std::move(ahead->owner);
    asked["serial"] = ahead->serial;
    sent = owner != nullptr;
  } else {
    owner = askKWinOwner();
    if (!owner || !pump()) return std::nullopt;
    // The loaded script is asked only through a call that KWin still waits
    // on: made since the last reply, at most the limit ago.
    if (!plugin_.empty() && now_() - lastReply_ > heldCallLimit) unloadScript();
    asked["serial"] = ++serial_;
    if (!plugin_.empty() && held_) {
      awaited_ = asked["serial"].get<std::uint64_t>();
      delivered_.reset();
      sent = answerHeld(asked);
    }
  }
  if (!waitUntil([&] { return owner->done(); }, deadline)) return std::nullopt;
  const auto current = ownerIn(owner.get());
  if (!current) {
    unloadScript();
    return std::nullopt;
  }
  if (!plugin_.empty() && owner_ != *current) {
    sent = false;
    unloadScript();
  }
  if (!sent) {
    if (plugin_.empty() && !loadScript(*current, unique)) return std::nullopt;
    if (!waitUntil([this] { return held_ != nullptr; }, deadline)) {
      unloadScript();
      return std::nullopt;
    }
    awaited_ = asked["serial"].get<std::uint64_t>();
    delivered_.reset();
    sent = answerHeld(asked);
  }
  if (!sent || !waitUntil([this] { return delivered_.has_value(); }, deadline)) {
    unloadScript();
    return std::nullopt;
  }
  awaited_ = 0;
  std::optional<Json> answer = std::move(delivered_);
  delivered_.reset();
  armKeepAlive();
  return answer;
}

}  // namespace kilvra::windowcontrol
