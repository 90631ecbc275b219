#pragma once

#include <sys/un.h>

namespace kilvra::dictation {

// Connects to the relay's socket at `address`, makes sure the listener runs
// as this user, and turns the connection into standard input and standard
// output (descriptors 0 and 1 only). False on any failure, with nothing
// written and the socket closed.
bool joinChannel(const sockaddr_un& address);

}  // namespace kilvra::dictation
