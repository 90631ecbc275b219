#pragma once

#include <cstddef>

namespace kilvra::relay {

// Large enough that a bulk transfer costs few system calls, small enough to
// allocate once per pump.
inline constexpr std::size_t pumpBufferSize = 128 * 1024;

// Writes all `length` bytes, retrying interrupted and partial writes. False
// on any other error or a write of nothing.
bool writeAll(int fd, const char* bytes, std::size_t length);

// Copies bytes from `from` to `to` as they arrive until `from` ends, a read
// fails (other than by interruption) or a write fails. Returns when done.
// From a pipe into a socket or pipe the bytes move with splice(2), so the
// kernel hands pages on instead of copying them into this process and out
// again; anything else goes through a buffer.
void pump(int from, int to);

}  // namespace kilvra::relay
