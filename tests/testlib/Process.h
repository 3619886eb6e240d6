// Programs a test starts itself: spawned with extra environment and their
// stderr in a file, waited for with a bound, and a free loopback port.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kova::test {

// Starts argv[0] with `argv`, the test's environment plus `env` ("NAME=value";
// with `clean_env` only those), stdin and stdout on /dev/null, stderr into
// `stderr_path`, and no signals blocked. Returns the pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& stderr_path,
            const std::vector<std::string>& env = {}, bool clean_env = false);

// Waits for `pid` to end, at most `limit`; true with *status when it did.
bool WaitFor(pid_t pid, std::chrono::milliseconds limit, int* status);

// A loopback port that was free a moment ago (0 when none could be had).
int FreePort();

// True once GET /healthz on 127.0.0.1:`port` answers 200, within `limit`.
bool WaitHealthy(int port, std::chrono::milliseconds limit);

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);

}  // namespace kova::test
