#pragma once

#include <optional>
#include <string>
#include <sys/un.h>

namespace kilvra::dictation {

// Every channel the relay makes lives under this prefix; it is compared byte
// for byte, so another spelling of the same directory is refused.
inline constexpr char channelPrefix[] = "/tmp/kilvra-voice-";

// The path field holds 104 bytes including the terminating zero, whatever
// room the platform's address leaves, so at most 103 path bytes.
inline constexpr std::size_t channelPathCapacity = 104;

// The Unix-domain address of the channel socket at `path`, zero-filled, or
// nothing when the path lacks the prefix or does not fit the capacity.
std::optional<sockaddr_un> channelAddress(const std::string& path);

}  // namespace kilvra::dictation
