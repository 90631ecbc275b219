#pragma once

#include <optional>
#include <string>
#include <vector>

// The channel's own names and address are in common/channel/contract.h.

namespace kilvra::relay {

// "Kilvra Dictation.app" in the directory that holds `executablePath`; nothing
// unless that is an absolute path to a file, so that the bundle never depends
// on the working directory.
std::optional<std::string> bundleBeside(const std::string& executablePath);

// The relay's own arguments (program path left out), then the worker's "--ipc" and the socket.
std::vector<std::string> workerArguments(const std::vector<std::string>& arguments, const std::string& socketPath);

// The relay's only event of its own: {"status":"ended","problem":…}.
std::optional<std::string> finalEvent(const std::string& problem);

}  // namespace kilvra::relay
