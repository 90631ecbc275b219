#pragma once

#include <cstddef>
#include <functional>

namespace kilvra::relay {

// Large enough that a bulk transfer costs few system calls, small enough to
// allocate once per way.
inline constexpr std::size_t pumpBufferSize = 128 * 1024;

// Copies bytes from `from` to `to` as they arrive until `from` ends, a read
// fails (other than by interruption), a write fails, or `to` is reported gone
// (a pipe without reader, a socket hung up) while there is nothing to move.
// Returns when done.
// From a pipe into a socket or pipe the bytes move with splice(2), so the
// kernel hands pages on instead of copying them into this process and out
// again; anything else goes through a buffer.
void pump(int from, int to);

// Both ways between the host and the worker's connection on the calling
// thread: `hostInput` into `connection` and `connection` into `hostOutput`,
// each as pump() would move them, neither ever waiting on the other. One
// thread waiting in poll(2) for whichever way can move costs a line fewer
// wake-ups than a thread per way. The connection is made non-blocking and
// the host's pipes get a 1 MiB capacity. `wayEnded` is called once as each
// way ends (true for the connection-to-host way); returns when both have ended.
void pumpBothWays(int hostInput, int connection, int hostOutput, const std::function<void(bool fromConnection)>& wayEnded);

}  // namespace kilvra::relay
