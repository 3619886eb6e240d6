/*
 * Starts programs for tests and decides whether a started host is really the one that answers on
 * its port. StartHostOnFreePort ties the parts together: it picks a port, spawns the host, then
 * polls for its exit and probes the port until there is a verdict. A probe first asks for the
 * health page, then makes a call with the token from the host's file, which a host with another
 * token refuses. The caller owns a pid that is handed back and has to end and reap it.
 */
#include "Process.h"

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "RawSocket.h"

extern char** environ;

namespace kova::test {

pid_t Spawn(const std::vector<std::string>& argv_text, const std::string& stderr_path,
            const std::vector<std::string>& env, bool clean_env) {
  // execve takes mutable pointers, so they point into this copy. It must not grow once they are
  // taken, or they would dangle; the same goes for `env_text`.
  std::vector<std::string> args = argv_text;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  if (!clean_env)
    for (char** e = environ; *e != nullptr; ++e) env_text.push_back(*e);
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // All strings and arrays are ready before the fork. In a process with threads the child may make
  // only async-signal-safe calls before execve: another thread may have held the heap lock at the
  // fork, and an allocation would then hang.
  pid_t pid = fork();
  if (pid == 0) {
    // dup2 does not copy the close-on-exec flag, so the program keeps the copy on 2 while the
    // descriptor opened here closes at execve.
    int err = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err >= 0) ::dup2(err, 2);
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
    }
    // The signal mask survives execve; a signal blocked in the test would stay blocked in the
    // program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    // _exit skips the exit handlers and stdio buffers inherited from the test, which exit would
    // run and flush a second time.
    _exit(127);
  }
  return pid;
}

// Polls every 5 ms. The child is checked before the deadline, so even a zero limit reaps one that
// has already ended. After a timeout it still runs and is still the caller's to reap.
bool WaitFor(pid_t pid, std::chrono::milliseconds limit, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    // Errors other than an interruption do not pass with time, such as ECHILD for a child already
    // reaped.
    if (r < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Another process may take the port before the caller binds it; callers
// that start a server retry then.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then tells which port it took.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

std::string ReadToken(const std::string& token_file) {
  std::string token = ReadFile(token_file);
  while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
  return token;
}

// With the token accepted, the unknown API gives some other status, such as 404, which counts as
// ours. 401 means another host, and 0 means no answer yet.
PortAnswer JudgeProbe(int http_status) {
  if (http_status == 0) return PortAnswer::kNone;
  return http_status == 401 ? PortAnswer::kForeign : PortAnswer::kOurs;
}

namespace {

// The status of one request sent raw over TLS; 0 when none came.
int TlsStatus(int port, const std::string& request) {
  raw::Connection c(port, raw::Transport::kTls);
  if (!c.connected()) return 0;
  c.Send(request);
  bool closed = false;
  return raw::StatusOf(c.ReadAnswer(std::chrono::seconds(2), &closed));
}

PortAnswer ProbeTlsHost(int port, const std::string& token) {
  if (TlsStatus(port, "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") != 200) {
    return PortAnswer::kNone;
  }
  return JudgeProbe(TlsStatus(port, std::string("POST ") + kProbePath +
                                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                                        token + "\r\nContent-Length: 2\r\n\r\n{}"));
}

}  // namespace

PortAnswer ProbeHost(int port, const std::string& token_file, bool tls) {
  const std::string token = ReadToken(token_file);
  // The file may be missing or half written while the host starts. A token of the wrong length
  // therefore means "not yet", and nothing is sent.
  if (token.size() != kTokenSize) return PortAnswer::kNone;
  if (tls) return ProbeTlsHost(port, token);
  httplib::Client probe("127.0.0.1", port);
  probe.set_connection_timeout(std::chrono::milliseconds(200));
  probe.set_read_timeout(std::chrono::seconds(2));
  auto health = probe.Get("/healthz");
  if (!health || health->status != 200) return PortAnswer::kNone;
  const httplib::Headers auth{{"Authorization", "Bearer " + token}};
  auto mine = probe.Post(kProbePath, auth, "{}", "application/json");
  return JudgeProbe(mine ? mine->status : 0);
}

Start WaitStarted(pid_t pid, int port, const std::string& token_file,
                  std::chrono::milliseconds limit, int* status, bool tls) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // This reaps the child, so after kExited the pid may belong to another process and must not be
    // signalled.
    if (waitpid(pid, status, WNOHANG) == pid) return Start::kExited;
    switch (ProbeHost(port, token_file, tls)) {
      case PortAnswer::kOurs:
        return Start::kOurs;
      case PortAnswer::kForeign:
        return Start::kForeign;
      case PortAnswer::kNone:
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Start::kTimedOut;
}

StartedHost StartHostOnFreePort(std::vector<std::string> argv, const std::string& token_file,
                                const std::string& stderr_path, std::chrono::milliseconds limit,
                                const std::vector<std::string>& env, bool clean_env) {
  constexpr int kPortAttempts = 5;
  const bool tls = std::find(argv.begin(), argv.end(), "--tls-cert") != argv.end();
  argv.push_back("--listen");
  // An empty last argument that each attempt overwrites with its own address, so "--listen" is
  // added just once.
  argv.emplace_back();
  StartedHost started;
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    started.port = FreePort();
    argv.back() = "127.0.0.1:" + std::to_string(started.port);
    const pid_t pid = Spawn(argv, stderr_path, env, clean_env);
    if (pid < 0) {
      started.error = "fork failed";
      return started;
    }
    int status = 0;
    const Start start = WaitStarted(pid, started.port, token_file, limit, &status, tls);
    if (start == Start::kOurs) {
      started.pid = pid;
      return started;
    }
    // An exited host was reaped by WaitStarted. After the other outcomes it may still run, and it
    // has to be gone before the next attempt writes to the same files.
    if (start != Start::kExited) {
      kill(pid, SIGKILL);
      WaitFor(pid, std::chrono::seconds(5), &status);
    }
    // Spawn truncates the file at each start, so this holds the messages of this attempt alone.
    const std::string err = ReadFile(stderr_path);
    // Two outcomes lead to another port: a foreign answer, or an exit with "cannot listen" in the
    // messages. A timeout or another exit ends the attempts at once, since a new port would not
    // cure it.
    const bool port_taken = start == Start::kForeign ||
                            (start == Start::kExited && err.find("cannot listen") != std::string::npos);
    if (!port_taken) {
      started.error = argv[0] + " did not start: " + err;
      return started;
    }
  }
  started.error = argv[0] + " found no free port";
  return started;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> OutputLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line end still counts, and a final line end adds no empty line:
    // "a\n\nb\n" gives "a", "" and "b".
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace kova::test
