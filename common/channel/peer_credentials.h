#pragma once

// The kernel's record of who is at the other end of a connected Unix-domain
// socket (SO_PEERCRED): for an accepted connection the process that
// connected, for a connecting one the process that listened.

#include <optional>

#include "common/channel/contract.h"

namespace kilvra::channel {

// The peer of `socket`, or nothing when the kernel would not say.
std::optional<Peer> socketPeer(int socket);

}  // namespace kilvra::channel
