/*
 * Builds the strings the relay hands on: the bundle's path, the worker's arguments and the closing
 * event.
 */
#include "dictation-relay/channel_names.h"

#include <filesystem>

#include "common/channel/contract.h"
#include "common/output.h"

namespace kilvra::relay {

std::optional<std::string> bundleBeside(const std::string& executablePath) {
  std::filesystem::path executable(executablePath);
  // An empty path is not absolute, so it is refused here as well; a path ending in a slash has no
  // file name.
  if (!executable.is_absolute() || !executable.has_filename()) return std::nullopt;
  return (executable.parent_path() / "Kilvra Dictation.app").string();
}

std::vector<std::string> workerArguments(const std::vector<std::string>& arguments, const std::string& socketPath) {
  std::vector<std::string> result = arguments;
  result.push_back(channel::ipcOption);
  result.push_back(socketPath);
  return result;
}

std::optional<std::string> finalEvent(const std::string& problem) {
  return compactJson(Json{{"status", "ended"}, {"problem", problem}});
}

}  // namespace kilvra::relay
