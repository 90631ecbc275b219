#include "window-control/kde/input_method_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "common/output.h"
#include "window-control/linux/process_info.h"

namespace kilvra::windowcontrol {

namespace {

// The input method answers as soon as KWin has handled a commit.
constexpr int answerWaitMs = 2000;
constexpr std::chrono::milliseconds activeRetry{25};
// Its answers are a few words; a longer line is not one of them.
constexpr std::size_t answerLimit = 4096;

}  // namespace

InputMethodLink::~InputMethodLink() { disconnect(); }

void InputMethodLink::disconnect() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  replies_ = LineSplitter(answerLimit);
  pending_.clear();
}

bool InputMethodLink::connect() {
  if (fd_ >= 0) return true;
  auto path = inputmethod::socketPath();
  if (!path) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path->copy(address.sun_path, sizeof address.sun_path - 1);
  // Connecting and sending wait no longer than an answer would.
  const timeval limit{answerWaitMs / 1000, (answerWaitMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
    ::close(fd);
    return false;
  }
  auto kwin = bus_.kwinPid();
  auto stat = readProcessStat(peer.pid);
  if (!kwin || !stat || stat->parentPid != *kwin) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

std::optional<Json> InputMethodLink::ask(const Json& request, bool& sent) {
  sent = false;
  // One try again on a fresh connection: the input method may have been
  // restarted by KWin since the last request.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!connect()) return std::nullopt;
    auto line = compactJson(request);
    if (!line) return std::nullopt;
    *line += '\n';
    std::string_view rest(*line);
    bool written = true;
    while (!rest.empty()) {
      ssize_t count = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        written = false;
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(count));
    }
    if (!written) {
      // A request that did not go out whole is not acted on.
      disconnect();
      continue;
    }
    sent = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerWaitMs);
    while (true) {
      std::string_view bytes(pending_);
      auto answer = replies_.push(bytes);
      pending_.erase(0, pending_.size() - bytes.size());
      if (answer) {
        std::optional<Json> value;
        if (!answer->overLimit) value = parseBoundedJson(answer->text, answerLimit);
        if (!value || !value->is_object()) {
          disconnect();
          return std::nullopt;
        }
        return value;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd in{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&in, 1, static_cast<int>(left.count())) <= 0) {
        disconnect();
        return std::nullopt;
      }
      char buffer[4096];
      ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        // Gone before answering: the request may or may not have been
        // acted on, so it is not sent again.
        disconnect();
        return std::nullopt;
      }
      pending_.append(buffer, static_cast<std::size_t>(count));
    }
  }
  return std::nullopt;
}

bool InputMethodLink::active(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    bool sent = false;
    auto answer = ask(Json{{"request", "state"}}, sent);
    if (!answer) return false;
    auto value = answer->find("active");
    if (value != answer->end() && value->is_boolean() && value->get<bool>()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(activeRetry);
  }
}

inputmethod::Outcome InputMethodLink::commit(const std::string& text) {
  bool sent = false;
  auto answer = ask(Json{{"request", "commit"}, {"text", text}}, sent);
  // Asked but never answered: the text may have gone out.
  if (!answer) return sent ? inputmethod::Outcome::unknown : inputmethod::Outcome::inactive;
  auto value = answer->find("outcome");
  if (value == answer->end() || !value->is_string()) return inputmethod::Outcome::unknown;
  return inputmethod::outcomeNamed(value->get<std::string>()).value_or(inputmethod::Outcome::unknown);
}

}  // namespace kilvra::windowcontrol
