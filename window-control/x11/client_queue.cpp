#include "window-control/x11/client_queue.h"

#include "window-control/linux/process_info.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kilvra::windowcontrol {

namespace {

struct UnixSocket {
  std::uint32_t peer = 0;
  std::uint32_t pending = 0;
  std::string name;  // the bound address; an accepted socket shows its listener's
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Asks the kernel about AF_UNIX sockets: every one (`inode` 0) or one; calls
// `each` with each answer. False when the kernel could not be asked.
bool askUnixSockets(std::uint32_t inode, std::uint32_t show,
                    const std::function<void(std::uint32_t, const UnixSocket&)>& each) {
  Fd fd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (fd.get() < 0) return false;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } message{};
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | (inode ? 0 : NLM_F_DUMP);
  message.request.sdiag_family = AF_UNIX;
  message.request.udiag_states = ~0u;
  message.request.udiag_ino = inode;
  message.request.udiag_show = show;
  message.request.udiag_cookie[0] = message.request.udiag_cookie[1] = ~0u;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd.get(), &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0) {
    return false;
  }
  alignas(nlmsghdr) char buffer[32768];
  for (;;) {
    const ssize_t length = recv(fd.get(), buffer, sizeof(buffer), 0);
    if (length <= 0) return false;
    auto size = static_cast<unsigned>(length);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, size); header = NLMSG_NEXT(header, size)) {
      if (header->nlmsg_type == NLMSG_DONE) return true;
      if (header->nlmsg_type == NLMSG_ERROR) return false;
      if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
      const auto* answer = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
      UnixSocket socket;
      int rest = static_cast<int>(header->nlmsg_len) - NLMSG_LENGTH(sizeof(*answer));
      for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(answer) + 1); RTA_OK(attribute, rest);
           attribute = RTA_NEXT(attribute, rest)) {
        const auto payload = static_cast<std::size_t>(RTA_PAYLOAD(attribute));
        if (attribute->rta_type == UNIX_DIAG_PEER && payload >= sizeof(std::uint32_t)) {
          std::memcpy(&socket.peer, RTA_DATA(attribute), sizeof(std::uint32_t));
        } else if (attribute->rta_type == UNIX_DIAG_RQLEN && payload >= sizeof(unix_diag_rqlen)) {
          unix_diag_rqlen queue{};
          std::memcpy(&queue, RTA_DATA(attribute), sizeof(queue));
          socket.pending = queue.udiag_rqueue;
        } else if (attribute->rta_type == UNIX_DIAG_NAME) {
          // An abstract address begins with a NUL; the X server listens at
          // the same path both ways.
          std::string name(static_cast<const char*>(RTA_DATA(attribute)), payload);
          if (!name.empty() && name.front() == '\0') name.erase(0, 1);
          socket.name = name;
        }
      }
      each(answer->udiag_ino, socket);
      if (inode) return true;
    }
  }
}

// The socket inodes that process `pid` holds open.
std::vector<std::uint32_t> socketsOf(pid_t pid) {
  std::vector<std::uint32_t> inodes;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return inodes;
  while (dirent* entry = readdir(dir)) {
    char target[64];
    const std::string path = folder + "/" + entry->d_name;
    const ssize_t length = readlink(path.c_str(), target, sizeof(target) - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    unsigned long inode = 0;
    if (std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.push_back(static_cast<std::uint32_t>(inode));
  }
  closedir(dir);
  return inodes;
}

}  // namespace

std::optional<ClientQueue> ClientQueue::find(int serverFd, pid_t pid) {
  struct stat own {};
  if (pid <= 0 || fstat(serverFd, &own) != 0 || !S_ISSOCK(own.st_mode)) return std::nullopt;
  const auto clientSockets = socketsOf(pid);
  if (clientSockets.empty()) return std::nullopt;
  std::map<std::uint32_t, UnixSocket> sockets;
  if (!askUnixSockets(0, UDIAG_SHOW_PEER | UDIAG_SHOW_NAME,
                      [&](std::uint32_t inode, const UnixSocket& socket) { sockets[inode] = socket; })) {
    return std::nullopt;
  }
  // The server's end of this process's own connection names the address the
  // server listens at; the client's connection ends at a socket of that name.
  auto nameOfPeer = [&](std::uint32_t inode) -> std::string {
    auto found = sockets.find(inode);
    if (found == sockets.end()) return "";
    auto peer = sockets.find(found->second.peer);
    return peer == sockets.end() ? "" : peer->second.name;
  };
  const std::string server = nameOfPeer(static_cast<std::uint32_t>(own.st_ino));
  if (server.empty()) return std::nullopt;
  std::vector<std::uint32_t> connections;
  for (std::uint32_t inode : clientSockets) {
    if (nameOfPeer(inode) == server) connections.push_back(inode);
  }
  std::sort(connections.begin(), connections.end());
  connections.erase(std::unique(connections.begin(), connections.end()), connections.end());
  if (connections.empty()) return std::nullopt;
  return ClientQueue(pid, std::move(connections));
}

std::optional<ClientQueue::Activity> ClientQueue::activity() const {
  const std::string folder = "/proc/" + std::to_string(pid_) + "/task";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return std::nullopt;
  Activity activity{true, 14695981039346656037ull};
  auto mix = [&](unsigned long long value) {
    activity.mark = (activity.mark ^ value) * 1099511628211ull;
  };
  bool any = false;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string status = readSmallFile(folder + "/" + entry->d_name + "/status", 16384).value_or("");
    // Asleep in an interruptible wait; a thread running or ready to run, in
    // an uninterruptible wait (a page, a disk), stopped or traced may still
    // hold events it read and has not handled.
    constexpr std::string_view stateKey = "\nState:\t";
    const auto state = status.find(stateKey);
    if (state == std::string::npos || state + stateKey.size() >= status.size()) {
      activity.asleep = false;  // a thread that ended between the listing and the read
      continue;
    }
    any = true;
    if (status[state + stateKey.size()] != 'S') activity.asleep = false;
    // Each turn on the processor ends in a switch, whether the thread waits
    // again or is put aside: the counts change with every turn, however short.
    mix(std::strtoull(entry->d_name, nullptr, 10));
    for (const char* key : {"\nvoluntary_ctxt_switches:", "\nnonvoluntary_ctxt_switches:"}) {
      const auto at = status.find(key);
      if (at == std::string::npos) {
        activity.asleep = false;
        continue;
      }
      mix(std::strtoull(status.c_str() + at + std::strlen(key), nullptr, 10));
    }
  }
  closedir(dir);
  if (!any) return std::nullopt;
  return activity;
}

std::optional<std::uint64_t> ClientQueue::pending() const {
  std::optional<std::uint64_t> total;
  for (std::uint32_t wanted : inodes_) {
    askUnixSockets(wanted, UDIAG_SHOW_RQLEN, [&](std::uint32_t inode, const UnixSocket& socket) {
      if (inode == wanted) total = total.value_or(0) + socket.pending;
    });
  }
  return total;
}

}  // namespace kilvra::windowcontrol
