/*
 * Exchanges framed requests and replies with sway over its Unix socket, keeping one non-blocking
 * connection open between calls. send() connects if need be, writes one frame and queues its type
 * in owed_; readReply() takes the oldest type off that queue and holds the next frame against it,
 * so replies come out in the order of the requests. ask() first empties the queue, then sends and
 * receives; command() and answers() build on it. A timeout, a broken frame or a type that does not
 * match the queue closes the connection and clears the queue, and the next send() opens a new one.
 */
#include "window-control/wlroots/sway_ipc.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "common/output.h"
#include "window-control/linux/process_info.h"

namespace kilvra::windowcontrol::wlroots {
namespace {

// Spelled as single characters so that no terminating zero is counted: sizeof is 6, which makes
// the header 6 + 4 + 4 = 14 bytes.
constexpr char magic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t headerSize = sizeof(magic) + 8;

// How long one exchange may take before sway counts as not answering.
constexpr std::chrono::milliseconds exchangeDeadline{3000};

using Clock = std::chrono::steady_clock;

// Works out the time left on each turn, so a signal that interrupts poll() does not extend the
// deadline. True also covers a hang-up or a socket error, which the send or recv that follows then
// reports.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd item{fd, events, 0};
    const int ready = ::poll(&item, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool writeAll(int fd, const char* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!waitFor(fd, POLLOUT, deadline)) return false;
    const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool readAll(int fd, char* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!waitFor(fd, POLLIN, deadline)) return false;
    const ssize_t got = ::recv(fd, data, size, 0);
    if (got == 0) return false;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

bool peerIsSway(int socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer || peer.pid <= 0 ||
      peer.uid != ::getuid()) {
    return false;
  }
  auto executable = executablePath(peer.pid);
  return executable && std::filesystem::path(*executable).filename() == "sway";
}

SwayIpc::~SwayIpc() { drop(); }

void SwayIpc::drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Replies owed on the closed socket cannot arrive on a new one.
  owed_.clear();
}

bool SwayIpc::connectSocket() {
  if (fd_ >= 0) return true;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero, which the zeroed `address` supplies; a
  // longer one is refused, not cut off.
  if (path_.empty() || path_.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path_.data(), path_.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // A Unix socket connects at once or not at all; only then does the
  // kernel know who listens.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || !isSway_ || !isSway_(fd)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool SwayIpc::send(std::uint32_t type, const std::string& payload) {
  if (payload.size() > replyLimit || !connectSocket()) return false;
  std::string message(magic, sizeof(magic));
  const auto length = static_cast<std::uint32_t>(payload.size());
  message.append(reinterpret_cast<const char*>(&length), 4);
  message.append(reinterpret_cast<const char*>(&type), 4);
  message += payload;
  // A failed write may have left half a frame in the stream, and sway would take the next request
  // for the rest of it.
  if (!writeAll(fd_, message.data(), message.size(), Clock::now() + exchangeDeadline)) {
    drop();
    return false;
  }
  owed_.push_back(type);
  ++sent_;
  return true;
}

std::optional<std::string> SwayIpc::readReply(std::uint32_t type) {
  if (fd_ < 0 || owed_.empty()) return std::nullopt;
  const std::uint32_t expected = owed_.front();
  owed_.pop_front();
  const auto deadline = Clock::now() + exchangeDeadline;
  char header[headerSize];
  if (!readAll(fd_, header, headerSize, deadline) || std::memcmp(header, magic, sizeof(magic)) != 0) {
    drop();
    return std::nullopt;
  }
  std::uint32_t replyLength = 0;
  std::uint32_t replyType = 0;
  std::memcpy(&replyLength, header + sizeof(magic), 4);
  std::memcpy(&replyType, header + sizeof(magic) + 4, 4);
  // Checked before the body is allocated, so a wrong length cannot claim more than replyLimit (4
  // << 20 = 4194304 bytes).
  if (replyLength > replyLimit || replyType != expected) {
    drop();
    return std::nullopt;
  }
  std::string body(replyLength, '\0');
  if (!readAll(fd_, body.data(), body.size(), deadline)) {
    drop();
    return std::nullopt;
  }
  // Tested only once the body is read: the stream then stands at the next header, and a caller
  // that named another type loses this reply but not the connection.
  if (expected != type) return std::nullopt;
  return body;
}

std::optional<nlohmann::json> SwayIpc::receive(std::uint32_t type) {
  auto body = readReply(type);
  if (!body) return std::nullopt;
  return parseBoundedJson(*body, replyLimit);
}

// True when nothing is owed as well, since receive() then returns at once; a poll() error also
// counts, as it is not 0.
bool SwayIpc::replyWaiting() const {
  if (fd_ < 0 || owed_.empty()) return true;
  pollfd item{fd_, POLLIN, 0};
  return ::poll(&item, 1, 0) != 0;
}

// Ends because each readReply() takes one type off owed_ or clears them all through drop().
void SwayIpc::dropOwed() {
  while (!owed_.empty()) readReply(owed_.front());
}

std::optional<nlohmann::json> SwayIpc::ask(std::uint32_t type, const std::string& payload) {
  // What was sent before and never taken is of no use now.
  dropOwed();
  if (!send(type, payload)) return std::nullopt;
  return receive(type);
}

bool SwayIpc::command(const std::string& text) {
  auto reply = ask(runCommand, text);
  // An empty array reports no success, so it counts as failure.
  if (!reply || !reply->is_array() || reply->empty()) return false;
  for (const auto& outcome : *reply) {
    auto success = outcome.find("success");
    if (!outcome.is_object() || success == outcome.end() || !success->is_boolean() || !success->get<bool>()) return false;
  }
  return true;
}

bool SwayIpc::answers() {
  auto reply = ask(getVersion);
  return reply && isSwayVersion(*reply);
}

bool isSwayVersion(const nlohmann::json& reply) {
  if (!reply.is_object()) return false;
  for (const char* part : {"major", "minor", "patch"}) {
    auto number = reply.find(part);
    if (number == reply.end() || !number->is_number_integer()) return false;
  }
  auto name = reply.find("human_readable");
  return name != reply.end() && name->is_string();
}

std::optional<std::string> swaySocketPath() {
  const char* path = std::getenv("SWAYSOCK");
  if (!path || !*path) return std::nullopt;
  return std::string(path);
}

}  // namespace kilvra::windowcontrol::wlroots
