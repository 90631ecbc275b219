#pragma once

#include <optional>
#include <string>
#include <sys/un.h>
#include <vector>

namespace kilvra::relay {

// Every channel directory is this prefix and a fresh upper-case UUID.
inline constexpr char channelPrefix[] = "/tmp/kilvra-voice-";

// The socket's path field holds 104 bytes including the terminating zero.
inline constexpr std::size_t socketPathCapacity = 104;

std::string channelDirectory(const std::string& uuid);

// The listening socket inside the channel directory.
std::string socketPathIn(const std::string& directory);

// The zero-filled Unix-domain address of `socketPath`, or nothing when it
// does not fit the capacity.
std::optional<sockaddr_un> listenerAddress(const std::string& socketPath);

// "Kilvra Dictation.app" in the directory that holds `executablePath`; nothing
// unless that is an absolute path to a file, so that the bundle never depends
// on the working directory.
std::optional<std::string> bundleBeside(const std::string& executablePath);

// The relay's own arguments (program path left out), then "--ipc" and the socket.
std::vector<std::string> workerArguments(const std::vector<std::string>& arguments, const std::string& socketPath);

// The relay's only event of its own: {"status":"ended","problem":…}.
std::optional<std::string> finalEvent(const std::string& problem);

}  // namespace kilvra::relay
