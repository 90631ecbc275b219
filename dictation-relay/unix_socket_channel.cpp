#include "dictation-relay/unix_socket_channel.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/channel/peer_credentials.h"
#include "dictation-relay/pumps.h"

namespace kilvra::relay {

namespace {

// Empties the directory open as `folder` (and closes it) without following
// links: entries are unlinked by name relative to the directory itself, and
// subdirectories are only ever opened with O_NOFOLLOW.
void emptyDirectory(int folder) {
  DIR* listing = fdopendir(folder);
  if (!listing) {
    close(folder);
    return;
  }
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (unlinkat(folder, name.c_str(), 0) == 0) continue;
    int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) continue;
    emptyDirectory(inner);
    unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  }
  closedir(listing);
}

}  // namespace

bool UnixSocketChannel::createDirectory(const std::string& directory) {
  // mkdir never follows a link planted at the path and fails on anything that
  // exists there, so success means this run made the directory. In a sticky
  // /tmp no other user can swap it afterwards; lstat confirms it all the same.
  if (mkdir(directory.c_str(), 0700) != 0) return false;
  struct stat status{};
  if (lstat(directory.c_str(), &status) != 0) {
    // Made by this run, so it is this run's to take away again.
    rmdir(directory.c_str());
    return false;
  }
  if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid()) return false;
  // The process umask may have taken bits away; the mode must be exactly 0700.
  if ((status.st_mode & 07777) != 0700 && chmod(directory.c_str(), 0700) != 0) {
    rmdir(directory.c_str());
    return false;
  }
  return true;
}

int UnixSocketChannel::makeSocket() { return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

bool UnixSocketChannel::bindAndListen(int listener, const sockaddr_un& address) {
  return bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(listener, 1) == 0;
}

void UnixSocketChannel::startAccepting(int listener, ChannelEvents events) {
  std::thread([listener, events = std::move(events), input = hostInput_, output = hostOutput_,
               decision = decision_->get_future()]() mutable {
    int connection;
    do {
      connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (connection < 0 && errno == EINTR);
    if (connection < 0) return events.refused();
    events.accepted(channel::socketPeer(connection));
    if (!decision.get()) {
      close(connection);
      return;
    }
    // This thread moves both ways; each way's end is reported as it comes,
    // and the other way goes on until it ends too or the process finishes.
    // The connection is shut down, never closed here, so its number cannot be
    // reused while the other way still uses it.
    pumpBothWays(input, connection, output, [&](bool fromConnection) {
      if (fromConnection) {
        shutdown(connection, SHUT_RDWR);
        events.ended();
      } else {
        // The worker reads its end of input after every byte the host wrote,
        // and answers them on the way that is still open.
        shutdown(connection, SHUT_WR);
        events.inputEnded();
      }
    });
  }).detach();
}

void UnixSocketChannel::admit(bool admitted) {
  if (decided_) return;
  decided_ = true;
  decision_->set_value(admitted);
}

void UnixSocketChannel::closeListener(int listener) { close(listener); }

void UnixSocketChannel::removeDirectory(const std::string& directory) {
  int folder = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  emptyDirectory(folder);
  rmdir(directory.c_str());
}

}  // namespace kilvra::relay
