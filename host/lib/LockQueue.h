// Fair, prompt lock waits inside one process.
//
// Every lock file (by device and inode) has one queue in front of its flock:
// threads are let through in arrival order, several shared holders at once
// or one exclusive, each woken by its own condition variable when its turn
// comes, never by polling. The flock itself is still taken behind the queue,
// so other processes are excluded through the file as before.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace kova::host {

using LockDeadline = std::chrono::steady_clock::time_point;

// Waits for this process's turn at the lock file (`dev`, `ino`) until
// `deadline`. On true the caller holds its turn until ReleaseTurn or
// CloseLocked; on false it holds nothing.
bool AwaitTurn(dev_t dev, ino_t ino, bool shared, LockDeadline deadline);

// Gives back a turn taken with AwaitTurn whose flock was not obtained.
void ReleaseTurn(dev_t dev, ino_t ino, bool shared);

// Records that descriptor `fd` now holds the flock of its turn.
void NoteLocked(int fd, dev_t dev, ino_t ino, bool shared);

// Closes `fd` (which drops its flock) and, when it holds a turn, passes the
// turn on. Any other descriptor is only closed.
void CloseLocked(int fd);

// Test hooks: how many threads of this process wait at the lock file
// `path`, and how many have had their turn there and not given it back.
int WaitingAt(const char* path);
int HoldingAt(const char* path);

}  // namespace kova::host
