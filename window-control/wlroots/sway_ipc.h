#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kilvra::windowcontrol::wlroots {

// Whether the process listening at the other end of a connected socket is
// sway: a process of this user (the kernel's peer credentials) whose
// executable is named "sway".
bool peerIsSway(int socket);

// A client of sway's IPC socket (the path in SWAYSOCK): one request, one
// reply, each framed as "i3-ipc", a 32-bit length and a 32-bit type. The
// socket is opened on first use and opened again after it broke; a socket
// whose listener `isSway` does not accept is closed before anything is
// sent, so whatever else answers at that path is never asked. Each exchange
// waits a bounded time; a reply longer than replyLimit is refused (and the
// connection dropped) rather than read, and one that nests deeper than
// answerDepthLimit is refused before it is parsed.
class SwayIpc {
 public:
  using PeerCheck = std::function<bool(int socket)>;

  static constexpr std::uint32_t runCommand = 0;
  static constexpr std::uint32_t getOutputs = 3;
  static constexpr std::uint32_t getTree = 4;
  static constexpr std::uint32_t getVersion = 7;

  // Far more than the tree of any desktop in use; parsing a reply of this
  // size holds at most about 135 MB besides its text (the shapes that cost
  // the parser most: bench/compositor_answer_bench).
  static constexpr std::uint32_t replyLimit = 4u << 20;

  explicit SwayIpc(std::string socketPath, PeerCheck isSway = peerIsSway)
      : path_(std::move(socketPath)), isSway_(std::move(isSway)) {}
  ~SwayIpc();
  SwayIpc(const SwayIpc&) = delete;
  SwayIpc& operator=(const SwayIpc&) = delete;

  // The parsed reply, or nothing when sway could not be reached or answered
  // with something other than JSON. Replies still owed to requests sent
  // before (send) are read and dropped first.
  std::optional<nlohmann::json> ask(std::uint32_t type, const std::string& payload = {});

  // Sends a request without waiting for its reply, so that sway prepares it
  // while this process does other work; false when it could not be sent.
  bool send(std::uint32_t type, const std::string& payload = {});
  // The reply to the oldest request sent and not yet answered, parsed; nothing
  // when there is none, it is not of `type` or it could not be read.
  std::optional<nlohmann::json> receive(std::uint32_t type);
  // How many replies sway still owes.
  std::size_t owed() const { return owed_.size(); }
  // How many requests were sent so far: a change shows another exchange.
  std::uint64_t sent() const { return sent_; }
  // Whether some of the next reply sway owes can be read without waiting
  // (or the socket broke, which reading then shows).
  bool replyWaiting() const;
  // Reads and drops the replies sway still owes.
  void dropOwed();

  // Runs one command; true when sway reports every part of it succeeded.
  bool command(const std::string& text);

  // Whether sway answers on the socket: its version, in sway's shape.
  bool answers();

 private:
  bool connectSocket();
  void drop();
  // Reads the next reply; its body when it answers `type`, else nothing (and the connection is dropped).
  std::optional<std::string> readReply(std::uint32_t type);

  std::string path_;
  PeerCheck isSway_;
  int fd_ = -1;
  std::uint64_t sent_ = 0;
  std::deque<std::uint32_t> owed_;  // the types of the requests sent and not yet answered, oldest first
};

// Whether a reply to getVersion is in sway's shape.
bool isSwayVersion(const nlohmann::json& reply);

// The socket sway announced in this session, from SWAYSOCK; nothing when unset.
std::optional<std::string> swaySocketPath();

}  // namespace kilvra::windowcontrol::wlroots
