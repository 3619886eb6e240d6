// The bounds the HTTP server keeps by default; each but the timeouts is a
// host option.
#pragma once

#include <cstddef>

namespace kova::host {

constexpr int kDefaultThreads = 16;           // workers that call the modules
constexpr int kDefaultMaxConnections = 1024;  // open connections in all
constexpr int kDefaultMaxPerAddress = 64;     // open connections per client address
// A connection with nothing to read (before its first request, or between
// keep-alive requests) is closed after this long without a byte.
constexpr int kIdleTimeoutSeconds = 5;
// Once a connection is free for a request, its head must be in whole within
// this long; a client that trickles bytes never holds the connection longer.
constexpr int kHeadTimeoutSeconds = 10;
// A body must be in whole within this long after its head: for the largest
// body allowed that is a rate of at least 100 KiB/s.
constexpr int kBodyTimeoutSeconds = 10;
// An answer must be taken by the client within this long.
constexpr int kAnswerTimeoutSeconds = 30;
// Connections the kernel may queue before the host accepts them.
constexpr int kListenBacklog = 1024;
// Memory for one connection's request head and buffers: heads far beyond
// what any client of ours sends are refused by the library. The library
// clears it for every request, so it is kept small.
constexpr size_t kConnectionMemoryBytes = 32 * 1024;
// Largest request head (request line and headers) read; a larger one is
// refused with 431. Well inside the library's connection memory above.
constexpr size_t kMaxHeadBytes = 16 * 1024;
// A connection being closed is first shut for writing and read off for at
// most this long or this much, so that the client gets its answer rather
// than a reset.
constexpr int kLingerSeconds = 2;
constexpr size_t kLingerBytes = size_t{4} << 20;
// Largest request body served; exactly this many bytes are accepted.
constexpr size_t kMaxBodyBytes = size_t{1} << 20;

}  // namespace kova::host
