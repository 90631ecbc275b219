#include "dictation-relay/channel_names.h"

#include <cstring>
#include <filesystem>
#include <sys/socket.h>

#include "common/output.h"

namespace kilvra::relay {

static_assert(sizeof(sockaddr_un{}.sun_path) >= socketPathCapacity);

std::string channelDirectory(const std::string& uuid) { return channelPrefix + uuid; }

std::string socketPathIn(const std::string& directory) { return directory + "/channel"; }

std::optional<sockaddr_un> listenerAddress(const std::string& socketPath) {
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (socketPath.size() + 1 > socketPathCapacity || socketPath.find('\0') != std::string::npos) return std::nullopt;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  return address;
}

std::optional<std::string> bundleBeside(const std::string& executablePath) {
  std::filesystem::path executable(executablePath);
  if (!executable.is_absolute() || !executable.has_filename()) return std::nullopt;
  return (executable.parent_path() / "Kilvra Dictation.app").string();
}

std::vector<std::string> workerArguments(const std::vector<std::string>& arguments, const std::string& socketPath) {
  std::vector<std::string> result = arguments;
  result.push_back("--ipc");
  result.push_back(socketPath);
  return result;
}

std::optional<std::string> finalEvent(const std::string& problem) {
  return compactJson(Json{{"status", "ended"}, {"problem", problem}});
}

}  // namespace kilvra::relay
