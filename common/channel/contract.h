#pragma once

// The channel between dictation-relay and kilvra-dictation-worker. The relay
// makes a directory named channelPrefix and a fresh UUID, listens on the
// socket "channel" inside it, and passes that socket's path to the worker
// after "--ipc". Either end builds the Unix-domain address with the same
// 104-byte limit on the path (the terminating zero included), and either end
// talks only to a peer that runs as its own user. Nothing here touches the
// system: the kernel's answer about a peer comes from peer_credentials.h and
// the bundle's property list from info_plist.h.

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <sys/un.h>

namespace kilvra::channel {

// Every channel directory is this prefix and a fresh upper-case UUID. The
// worker compares it byte for byte, so another spelling of the same
// directory is refused.
inline constexpr char channelPrefix[] = "/tmp/kilvra-voice-";

// The socket's path field holds 104 bytes including the terminating zero,
// whatever room the platform's address leaves, so at most 103 path bytes.
inline constexpr std::size_t channelPathCapacity = 104;

// The worker's option that names the socket.
inline constexpr char ipcOption[] = "--ipc";

std::string channelDirectory(const std::string& uuid);

// The listening socket inside the channel directory.
std::string socketPathIn(const std::string& directory);

// The zero-filled Unix-domain address of `socketPath`, or nothing when it
// does not fit the capacity or holds a zero byte.
std::optional<sockaddr_un> socketAddress(const std::string& socketPath);

// The same, and nothing unless the path begins with channelPrefix.
std::optional<sockaddr_un> channelAddress(const std::string& path);

// The process at the other end of a connection, as the kernel recorded it
// when that process connected or listened.
struct Peer {
  pid_t pid = 0;
  uid_t uid = 0;
};

// True only for a known peer that runs as `user`.
bool sameUser(const std::optional<Peer>& peer, uid_t user);

// What the worker bundle's Contents/Info.plist says (info_plist.h reads it):
// the relay takes the executable's name, the worker the identifier and the
// usage texts it reports. A missing or oddly typed value is left empty.
struct BundleInfo {
  std::optional<std::string> identifier;       // CFBundleIdentifier
  std::optional<std::string> executable;       // CFBundleExecutable
  std::optional<std::string> speechUsage;      // NSSpeechRecognitionUsageDescription
  std::optional<std::string> microphoneUsage;  // NSMicrophoneUsageDescription
};

}  // namespace kilvra::channel
