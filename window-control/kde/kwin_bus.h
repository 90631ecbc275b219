#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <systemd/sd-bus.h>

#include "common/output.h"


namespace kilvra::windowcontrol {

// The one session-bus connection window-control keeps to KWin: it runs the
// project's KWin script and takes back what the script sends, and makes
// KWin's other calls (the screenshot, the keyboard layout). The script
// cannot be given arguments, so each run gets a copy of it that starts with
// its task; it answers by calling Deliver on this connection's own name,
// and only calls from the connection that owns org.kde.KWin are taken.
// Every call is made on the main thread and waits, bounded, for its answer.
class KWinBus {
 public:
  KWinBus() = default;
  ~KWinBus();
  KWinBus(const KWinBus&) = delete;
  KWinBus& operator=(const KWinBus&) = delete;

  // Connects once, on first use; false when there is no session bus.
  bool connected();
  sd_bus* bus() { return connected() ? bus_ : nullptr; }

  // Whether KWin's scripting answers on the bus.
  bool scriptingAvailable();

  // Runs the window script with `task` ({"task": ..., ...}) and returns what
  // it delivers; nothing when KWin cannot run it or no answer comes in time.
  std::optional<Json> runScript(const Json& task, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

  // The unique name of KWin's connection, looked up afresh.
  std::optional<std::string> kwinOwner();
  // The process id of that connection, as the bus daemon knows it.
  std::optional<std::int32_t> kwinPid();

 private:
  static int onDeliver(sd_bus_message* message, void* data, sd_bus_error* error);
  bool loadAndRun(const std::string& path, const std::string& plugin);
  void unload(const std::string& plugin);
  std::optional<std::string> scriptFolder();

  sd_bus* bus_ = nullptr;
  bool tried_ = false;
  std::uint64_t runs_ = 0;
  // What the running script's answer must carry, and what it brought.
  std::string expectedToken_;
  std::string expectedSender_;
  std::optional<std::string> delivered_;
  // Plasma 5 names a loaded script /<id>, Plasma 6 /Scripting/Script<id>.
  int scriptPathStyle_ = 0;
};

}  // namespace kilvra::windowcontrol
