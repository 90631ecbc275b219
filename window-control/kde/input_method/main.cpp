// kilvra-input-method: an input method for KWin that types exactly the text
// window-control asks for. KWin starts it (with the Wayland connection in
// WAYLAND_SOCKET) when the user has chosen it as the session's input
// method; it never takes the keyboard, so keys reach windows as they would
// without an input method. Nothing is written to standard output or error.

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

#include "input-method-unstable-v1-client-protocol.h"
#include "window-control/kde/input_method/link.h"
#include "window-control/kde/input_method/requests.h"

namespace kilvra::inputmethod {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

void quietLog(const char*, va_list) {}

// The input method's side of KWin: the context KWin gives while a text
// field of the focused window takes text, and the serial of that field's
// last committed state, which a commit must name.
class WaylandField final : public TextField {
 public:
  ~WaylandField() {
    if (context_) zwp_input_method_context_v1_destroy(context_);
    if (method_) zwp_input_method_v1_destroy(method_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) wl_display_disconnect(display_);
  }

  bool connect() {
    display_ = wl_display_connect(nullptr);
    if (!display_) return false;
    registry_ = wl_display_get_registry(display_);
    static const wl_registry_listener registryListener{
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
          auto* self = static_cast<WaylandField*>(data);
          if (std::string_view(interface) == zwp_input_method_v1_interface.name && !self->method_) {
            self->method_ = static_cast<zwp_input_method_v1*>(
                wl_registry_bind(registry, name, &zwp_input_method_v1_interface, 1));
            zwp_input_method_v1_add_listener(self->method_, &methodListener, self);
          }
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(registry_, &registryListener, this);
    return wl_display_roundtrip(display_) >= 0 && method_;
  }

  int descriptor() const { return wl_display_get_fd(display_); }

  // Sends what is queued and runs what has come in; false once the
  // connection is gone.
  bool flush() { return wl_display_dispatch_pending(display_) >= 0 && flushed(); }
  bool read() { return wl_display_dispatch(display_) >= 0; }

  bool active() override {
    if (wl_display_roundtrip(display_) < 0) return false;
    return context_ != nullptr;
  }

  Outcome commit(const std::string& text) override {
    if (!active()) return Outcome::inactive;
    const std::uint64_t before = changes_;
    zwp_input_method_context_v1_commit_string(context_, serial_, text.c_str());
    // Once KWin answers the round trip it has handled the commit; if the
    // field was taken away meanwhile, the text may have gone nowhere.
    if (wl_display_roundtrip(display_) < 0 || changes_ != before || !context_) return Outcome::unknown;
    return Outcome::committed;
  }

 private:
  bool flushed() {
    while (wl_display_flush(display_) < 0) {
      if (errno != EAGAIN) return false;
      pollfd out{descriptor(), POLLOUT, 0};
      if (::poll(&out, 1, 1000) <= 0) return false;
    }
    return true;
  }

  static void onActivate(void* data, zwp_input_method_v1*, zwp_input_method_context_v1* context) {
    auto* self = static_cast<WaylandField*>(data);
    if (self->context_) zwp_input_method_context_v1_destroy(self->context_);
    self->context_ = context;
    self->serial_ = 0;
    ++self->changes_;
    zwp_input_method_context_v1_add_listener(context, &contextListener, self);
  }

  static void onDeactivate(void* data, zwp_input_method_v1*, zwp_input_method_context_v1* context) {
    auto* self = static_cast<WaylandField*>(data);
    if (self->context_ == context) self->context_ = nullptr;
    ++self->changes_;
    zwp_input_method_context_v1_destroy(context);
  }

  static void onCommitState(void* data, zwp_input_method_context_v1*, std::uint32_t serial) {
    static_cast<WaylandField*>(data)->serial_ = serial;
  }

  static const zwp_input_method_v1_listener methodListener;
  static const zwp_input_method_context_v1_listener contextListener;

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  zwp_input_method_v1* method_ = nullptr;
  zwp_input_method_context_v1* context_ = nullptr;
  std::uint32_t serial_ = 0;
  std::uint64_t changes_ = 0;  // activations and deactivations
};

const zwp_input_method_v1_listener WaylandField::methodListener{onActivate, onDeactivate};
const zwp_input_method_context_v1_listener WaylandField::contextListener{
    [](void*, zwp_input_method_context_v1*, const char*, std::uint32_t, std::uint32_t) {},  // surrounding text
    [](void*, zwp_input_method_context_v1*) {},                                           // reset
    [](void*, zwp_input_method_context_v1*, std::uint32_t, std::uint32_t) {},             // content type
    [](void*, zwp_input_method_context_v1*, std::uint32_t, std::uint32_t) {},             // invoke action
    onCommitState,
    [](void*, zwp_input_method_context_v1*, const char*) {}};  // preferred language

// The listening socket, in a folder only this user can enter. An existing
// folder is used only when it is a real folder of this user's that no one
// else can enter; the socket a previous run left is replaced.
class Listener {
 public:
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
    // Removed only while it is still this run's socket.
    struct stat now {};
    if (!path_.empty() && ::lstat(path_.c_str(), &now) == 0 && now.st_ino == inode_ && now.st_dev == device_) {
      ::unlink(path_.c_str());
    }
  }

  bool open() {
    auto folder = socketFolder();
    auto path = socketPath();
    if (!folder || !path) return false;
    if (::mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (::lstat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
      return false;
    }
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path->copy(address.sun_path, sizeof address.sun_path - 1);
    ::unlink(path->c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0) return false;
    struct stat socket {};
    if (::lstat(path->c_str(), &socket) != 0) return false;
    path_ = *path;
    inode_ = socket.st_ino;
    device_ = socket.st_dev;
    return true;
  }

  int descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  std::string path_;
  ino_t inode_ = 0;
  dev_t device_ = 0;
};

struct Client {
  int fd = -1;
  LineSplitter lines{lineLimit};
};

constexpr std::size_t maxClients = 4;

void closeClient(std::vector<std::unique_ptr<Client>>& clients, std::size_t index) {
  ::close(clients[index]->fd);
  clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(index));
}

// Takes a connection when the caller may use the input method.
void accept(int listener, std::vector<std::unique_ptr<Client>>& clients, const std::optional<std::string>& allowed) {
  int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (!allowed || clients.size() >= maxClients || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      !callerAllowed(peer.pid, peer.uid, ::getuid(), *allowed)) {
    ::close(fd);
    return;
  }
  auto client = std::make_unique<Client>();
  client->fd = fd;
  clients.push_back(std::move(client));
}

// Reads what the client sent and answers each whole line; false when the
// client has gone or cannot take its answer.
bool serve(Client& client, WaylandField& field) {
  char buffer[16384];
  ssize_t count = ::recv(client.fd, buffer, sizeof buffer, 0);
  if (count < 0) return errno == EAGAIN || errno == EINTR;
  if (count == 0) return false;
  std::string_view bytes(buffer, static_cast<std::size_t>(count));
  while (!bytes.empty()) {
    auto line = client.lines.push(bytes);
    if (!line) continue;
    std::string reply = answer(field, *line) + "\n";
    // Answers are short; a client that leaves them unread is dropped.
    if (::send(client.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
        static_cast<ssize_t>(reply.size())) {
      return false;
    }
  }
  return true;
}

int run() {
  wl_log_set_handler_client(quietLog);
  struct sigaction action {};
  action.sa_handler = [](int) { stopRequested = 1; };
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  WaylandField field;
  if (!field.connect()) return 1;
  Listener listener;
  if (!listener.open()) return 1;
  const auto allowed = windowControlBeside("/proc/self/exe");

  std::vector<std::unique_ptr<Client>> clients;
  while (!stopRequested) {
    if (!field.flush()) return 0;
    std::vector<pollfd> watched{{field.descriptor(), POLLIN, 0}, {listener.descriptor(), POLLIN, 0}};
    for (const auto& client : clients) watched.push_back({client->fd, POLLIN, 0});
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    // KWin ending the connection ends the input method.
    if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!field.read()) return 0;
    }
    for (std::size_t index = clients.size(); index-- > 0;) {
      if (watched[2 + index].revents == 0) continue;
      if (!serve(*clients[index], field)) closeClient(clients, index);
    }
    if (watched[1].revents & POLLIN) accept(listener.descriptor(), clients, allowed);
  }
  for (std::size_t index = clients.size(); index-- > 0;) closeClient(clients, index);
  return 0;
}

}  // namespace
}  // namespace kilvra::inputmethod

int main() { return kilvra::inputmethod::run(); }
