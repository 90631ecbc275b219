#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kilvra::windowcontrol::wlroots {

// A client of sway's IPC socket (the path in SWAYSOCK): one request, one
// reply, each framed as "i3-ipc", a 32-bit length and a 32-bit type. The
// socket is opened on first use and opened again after it broke; each
// exchange waits a bounded time, and a reply larger than the limit is
// refused (and the connection dropped) rather than held in memory.
class SwayIpc {
 public:
  static constexpr std::uint32_t runCommand = 0;
  static constexpr std::uint32_t getOutputs = 3;
  static constexpr std::uint32_t getTree = 4;
  static constexpr std::uint32_t getVersion = 7;

  static constexpr std::uint32_t replyLimit = 64u << 20;

  explicit SwayIpc(std::string socketPath) : path_(std::move(socketPath)) {}
  ~SwayIpc();
  SwayIpc(const SwayIpc&) = delete;
  SwayIpc& operator=(const SwayIpc&) = delete;

  // The parsed reply, or nothing when sway could not be reached or answered
  // with something other than JSON.
  std::optional<nlohmann::json> ask(std::uint32_t type, const std::string& payload = {});

  // Runs one command; true when sway reports every part of it succeeded.
  bool command(const std::string& text);

  // Whether the socket answers (a version request).
  bool answers();

 private:
  bool connectSocket();
  void drop();

  std::string path_;
  int fd_ = -1;
};

// The socket sway announced in this session, from SWAYSOCK; nothing when unset.
std::optional<std::string> swaySocketPath();

}  // namespace kilvra::windowcontrol::wlroots
