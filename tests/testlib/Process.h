// Programs a test starts itself: spawned with extra environment and their
// stderr in a file, waited for with a bound, and a free loopback port.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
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

// Length of the token a host writes: 64 hex characters.
inline constexpr size_t kTokenSize = 64;

// The token a host wrote to `token_file`, without the line end ("" while
// the file holds none).
std::string ReadToken(const std::string& token_file);

// What answers on a port a test gave its host.
enum class PortAnswer {
  kNone,     // nothing answers (yet)
  kOurs,     // the host that wrote `token_file`
  kForeign,  // another host, which took the port meanwhile
};

// /healthz needs no token, so another test's host that took the port
// meanwhile answers it too: only a call with our token that is not refused
// with 401 proves the answer is ours. The call goes to kProbePath (no such
// API); JudgeProbe reads its HTTP status (0: no answer).
inline constexpr const char* kProbePath = "/api/KOVA.Test.None/1/none";
PortAnswer JudgeProbe(int http_status);

// Probes the host on 127.0.0.1:`port` with the token of `token_file`, over
// HTTPS with `tls` (any certificate is taken: the token tells whose it is).
PortAnswer ProbeHost(int port, const std::string& token_file, bool tls = false);

// How the start of a host ended.
enum class Start { kOurs, kExited, kForeign, kTimedOut };

// Waits, at most `limit`, until the host `pid`, started to listen on
// 127.0.0.1:`port` and write `token_file`, answers as ours (ProbeHost) or
// exits (*status then holds its exit status).
Start WaitStarted(pid_t pid, int port, const std::string& token_file,
                  std::chrono::milliseconds limit, int* status, bool tls = false);

// A host a test started (pid -1 when it did not start; `error` says why).
struct StartedHost {
  pid_t pid = -1;
  int port = 0;
  std::string error;
};

// Starts the host program `argv` with "--listen 127.0.0.1:PORT" added, on a
// free port, and waits until it answers as ours (WaitStarted, `limit` per
// try). A port that another process took meanwhile is no verdict: that
// start is tried again on another port, a few times. A host that does not
// start is killed and waited for. A host given "--tls-cert" is probed over
// HTTPS.
StartedHost StartHostOnFreePort(std::vector<std::string> argv, const std::string& token_file,
                                const std::string& stderr_path, std::chrono::milliseconds limit,
                                const std::vector<std::string>& env = {}, bool clean_env = false);

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);

// The lines of a program's output, without their line ends.
std::vector<std::string> OutputLines(const std::string& text);

}  // namespace kova::test
