// A stand-in for the dictation worker inside test bundles. The relay passes
// the host's arguments first, so the host picks the behaviour:
//   echo        connect, write {"pid":…,"socket":…}, then echo every byte back
//   late-echo   the same after half a second, so the host writes first
//   never       never connect; wait to be asked to quit
//   as-nobody   open the channel to everyone, then connect as user nobody
//   hold        connect and read until the relay closes the connection
//   linger      echo until end of input, write {"input":"ended"}, then keep the
//               connection open until asked to quit
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

std::string socketPath(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "--ipc") return arguments[i + 1];
  }
  return {};
}

int connectTo(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
  return fd;
}

bool writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t wrote = write(fd, bytes, length);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes += wrote;
    length -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// Returns the connection once its input has ended, or -1 when a write failed.
int echoUntilEnd(int fd) {
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return fd;
    if (!writeAll(fd, buffer.data(), static_cast<std::size_t>(got))) return -1;
  }
}

int connectAndGreet(const std::string& path) {
  int fd = connectTo(path);
  std::string hello = "{\"pid\":\"" + std::to_string(getpid()) + "\",\"socket\":\"" + path + "\"}\n";
  if (!writeAll(fd, hello.data(), hello.size())) _exit(4);
  return fd;
}

int echo(const std::string& path) {
  echoUntilEnd(connectAndGreet(path));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  std::string mode = arguments.size() > 1 ? arguments[1] : "";
  std::string path = socketPath(arguments);
  if (mode == "echo") return echo(path);
  if (mode == "late-echo") {
    timespec half{0, 500'000'000};
    nanosleep(&half, nullptr);
    return echo(path);
  }
  if (mode == "linger") {
    int fd = echoUntilEnd(connectAndGreet(path));
    if (fd >= 0) writeAll(fd, "{\"input\":\"ended\"}\n", 18);
    for (;;) pause();
  }
  if (mode == "never") {
    for (;;) pause();
  }
  if (mode == "as-nobody") {
    std::string directory = path.substr(0, path.rfind('/'));
    chmod(directory.c_str(), 0711);
    chmod(path.c_str(), 0777);
    execl("/usr/bin/setpriv", "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", argv[0], "hold",
          "--ipc", path.c_str(), static_cast<char*>(nullptr));
    return 5;
  }
  if (mode == "hold") {
    int fd = connectTo(path);
    char byte;
    while (read(fd, &byte, 1) > 0) {
    }
    return 0;
  }
  return 2;
}
