#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include <systemd/sd-bus.h>

#include "common/main_queue.h"
#include "common/output.h"


namespace kilvra::windowcontrol {

// A call sent at once whose reply is taken later, so that several calls
// wait on the bus together.
struct PendingReply {
  PendingReply() = default;
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply();
  bool done() const { return reply != nullptr; }
  // Whether a method return (not an error) is in.
  bool answered() const { return reply && !sd_bus_message_is_method_error(reply, nullptr); }
  // The reply's error name; "" for a method return or no reply yet.
  std::string errorName() const;

  sd_bus_slot* slot = nullptr;
  sd_bus_message* reply = nullptr;  // the method return or error, once in
  int keptOpen = -1;                // a descriptor closed with the call (the capture probe's pipe)
};

// The one session-bus connection window-control keeps to KWin: it asks
// questions of the project's KWin script and makes KWin's other calls (the
// screenshot, the keyboard layout). The script is loaded once and stays
// loaded: it calls Await on this connection's own name and the call is held
// unanswered until there is a question, which goes out as its reply; the
// script's next Await carries the answer and is held in turn. Only calls
// from the connection that owns org.kde.KWin, carrying the token that only
// the script's own file held, are taken. A held call is given an "idle"
// reply before it can expire in KWin (the main queue's timer), so the
// script asks again; a script without a fresh held call, or one loaded by a
// KWin that no longer owns its name, is unloaded and loaded afresh. Every
// call is made on the main thread and waits, bounded, for its answer.
class KWinBus {
 public:
  using Clock = std::chrono::steady_clock;

  KWinBus() = default;
  ~KWinBus();
  KWinBus(const KWinBus&) = delete;
  KWinBus& operator=(const KWinBus&) = delete;

  // Connects once, on first use; false when there is no session bus.
  bool connected();
  sd_bus* bus() { return connected() ? bus_ : nullptr; }

  // Whether KWin's scripting answers on the bus.
  bool scriptingAvailable();
  // The question scriptingAvailable() asks, sent now; answered means available.
  std::unique_ptr<PendingReply> askScripting();

  // Asks the window script `task` ({"task": ..., ...}) and returns its
  // answer; nothing when KWin cannot run it or no answer comes in time.
  // With `takeAhead`, the answer of the question askAhead sent for the same
  // task is taken instead of asking again; any other call drops it.
  std::optional<Json> runScript(const Json& task, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000),
                                bool takeAhead = false);

  // Sends `task` now, if the script is ready for it, so that its answer
  // comes while other calls are waited on; the next runScript, if it takes
  // it, gets that answer. `owner`: KWin's owner, asked in the same wait,
  // which the answer must have come from.
  // True when it was sent.
  bool askAhead(const Json& task, std::shared_ptr<PendingReply> owner);
  // Waits, bounded, for the answer of the question sent ahead; true when it
  // came from the connection `owner` names.
  bool aheadAnswered(const PendingReply* owner);

  // From now on, a held call is answered "idle" on `mainThread`'s timer
  // before it can expire. Without it (tests, short-lived buses) a held call
  // older than the limit is only found out at the next question.
  void keepAlive(Scheduler& mainThread);
  // Tells the script to stop asking and unloads it; the next question loads
  // it afresh. Called when window-control ends.
  void unloadScript();

  // Sends `call` (taking it over); nothing when it cannot be sent.
  std::unique_ptr<PendingReply> send(sd_bus_message* call);
  // A call with at most one string argument, sent now; nothing when it
  // cannot be sent.
  std::unique_ptr<PendingReply> ask(const char* service, const char* path, const char* interface, const char* member,
                                    const char* argument = nullptr);
  // GetNameOwner of org.kde.KWin, sent now.
  std::shared_ptr<PendingReply> askKWinOwner();
  // The owner a GetNameOwner reply names; nothing for none.
  static std::optional<std::string> ownerIn(const PendingReply* reply);
  // Processes the bus until each reply is in (or the deadline passes).
  bool await(std::initializer_list<const PendingReply*> replies,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

  // The unique name of KWin's connection, looked up afresh.
  std::optional<std::string> kwinOwner();
  // The process id of that connection, as the bus daemon knows it.
  std::optional<std::int32_t> kwinPid();

  // How many times the script has been loaded (for tests and benchmarks).
  std::uint64_t scriptLoads() const { return runs_; }
  // Replaces the clock held calls are timed by (tests).
  void setClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

  // KWin's D-Bus calls give up on an unanswered call after 25 seconds; a
  // held call is answered "idle" well before, and one that may be older
  // than the limit is not trusted to be still waited on.
  static constexpr std::chrono::seconds keepAliveInterval{10};
  static constexpr std::chrono::seconds heldCallLimit{20};

 private:
  static int onAwait(sd_bus_message* message, void* data, sd_bus_error* error);
  // Takes every message already received; false when the connection broke.
  bool pump();
  // Processes the bus until `done` or the deadline.
  bool waitUntil(const std::function<bool()>& done, Clock::time_point deadline);
  bool loadScript(const std::string& owner, const std::string& unique);
  bool loadAndRun(const std::string& path, const std::string& plugin);
  void unload(const std::string& plugin);
  void removeScriptFile();
  // Replies to the held call with `task`; false when none is held.
  bool answerHeld(const Json& task);
  void armKeepAlive();
  std::optional<std::string> scriptFolder();

  sd_bus* bus_ = nullptr;
  bool tried_ = false;
  std::uint64_t runs_ = 0;
  std::uint64_t serial_ = 0;
  // The script loaded now: its plugin name, the connection of the KWin that
  // loaded it, its token, and its file until KWin has read it.
  std::string plugin_;
  std::string owner_;
  std::string token_;
  std::string scriptFile_;
  std::string scriptFolder_;
  // The script's call waiting for a question, and the moment it can have
  // been made at the earliest (the reply it follows went out then).
  sd_bus_message* held_ = nullptr;
  Clock::time_point lastReply_{};
  // A question sent ahead of its runScript.
  struct Ahead {
    Json task;
    std::uint64_t serial;
    std::shared_ptr<PendingReply> owner;
  };
  std::optional<Ahead> ahead_;
  // The serial of the question out, and the answer that came for it.
  std::uint64_t awaited_ = 0;
  std::optional<Json> delivered_;
  Scheduler* mainThread_ = nullptr;
  std::optional<Scheduler::TimerId> keepAliveTimer_;
  std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
  // Plasma 5 names a loaded script /<id>, Plasma 6 /Scripting/Script<id>.
  int scriptPathStyle_ = 0;
};

}  // namespace kilvra::windowcontrol
