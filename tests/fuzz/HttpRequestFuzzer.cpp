// Raw bytes -> the host's HTTP server, as a client would send them: request
// line, path, headers, token, body, pipelined requests. The server runs in
// this process on a loopback port, serving one echo method; each input goes
// over a fresh connection, closed for writing after the last byte so the
// server never waits for more.
//
// Findings: any crash, leak or undefined behaviour; an answer that is not
// HTTP; a 5xx other than 505 (the echo method always answers, so a 500 is the
// host failing); a connection the server neither answers nor closes within
// its timeout. The
// body parser is also called directly on what follows the head, and must
// give an object whenever it accepts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "server/BodyParser.h"
#include "server/HttpServer.h"
#include "server/Router.h"
#include "kova/webapi.h"

// Formats the host's log lines and drops them (see ApiRequestFuzzer.cpp).
extern "C" void syslog(int, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
}

namespace {

// The token of the seed corpus: 64 hex characters.
constexpr const char kToken[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr int kAnswerWaitMs = 10000;  // far above the server's 1 s read timeout

void Echo(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  response->SetSuccess(request->Params());
}

const APIMethodEntry kTable[] = {
    {"Fuzz.Echo", 1, "echo", Echo},
    {"Fuzz.Echo", 2, "echo", Echo},
    {nullptr, 0, nullptr, nullptr},
};

struct Served {
  kova::host::Router router;
  std::unique_ptr<kova::host::HttpServer> server;
  std::thread runner;
  int port = 0;
};

Served* g_served = nullptr;

[[noreturn]] void Finding(const char* what, const std::string& answer) {
  std::fprintf(stderr, "FINDING: %s\n%.*s\n", what, 2000, answer.c_str());
  abort();
}

// Closes the descriptor on every way out.
struct Socket {
  int fd;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// Waits for an interrupted connect to end; true when it succeeded.
bool ConnectFinished(int fd) {
  pollfd p{fd, POLLOUT, 0};
  for (int i = 0; i < 100; ++i) {
    if (::poll(&p, 1, 100) > 0) {
      int error = 0;
      socklen_t len = sizeof error;
      return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
  }
  return false;
}

// Sends `bytes`, closes the writing side and reads until the server closes.
// False when the server neither answered nor closed in time.
bool Exchange(const std::string& bytes, std::string* answer) {
  Socket s{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (s.fd < 0) return true;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(g_served->port));
  // Closing with a reset leaves no TIME_WAIT behind: tens of thousands of
  // connections a minute would otherwise use up the loopback's ports.
  linger reset{1, 0};
  ::setsockopt(s.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  for (int attempt = 0;; ++attempt) {
    if (::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    // libFuzzer's timer signal may interrupt the call; the connection then
    // completes on its own.
    if (errno == EINTR && ConnectFinished(s.fd)) break;
    // Out of local ports is this process's trouble, not the server's.
    if (errno != EADDRNOTAVAIL || attempt == 100) {
      Finding("the server does not accept connections any more", std::strerror(errno));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(s.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server may refuse and close early
    sent += static_cast<size_t>(n);
  }
  ::shutdown(s.fd, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
  char buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{s.fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
    answer->append(buf, static_cast<size_t>(n));
  }
}

// Walks the answers of a (pipelined) exchange by their Content-Length.
void CheckAnswers(const std::string& answer) {
  size_t at = 0;
  while (at < answer.size()) {
    if (answer.compare(at, 9, "HTTP/1.1 ") != 0 || answer.size() < at + 12) {
      Finding("answer is not HTTP", answer);
    }
    // 505 is the host refusing an HTTP version it does not speak.
    if (answer[at + 9] == '5' && answer.compare(at + 9, 3, "505") != 0) {
      Finding("the host answered 5xx", answer);
    }
    const size_t head_end = answer.find("\r\n\r\n", at);
    if (head_end == std::string::npos) Finding("answer head not ended", answer);
    size_t length = 0;
    for (size_t line = answer.find("\r\n", at); line < head_end;
         line = answer.find("\r\n", line + 2)) {
      static const char kLength[] = "\r\ncontent-length:";
      if (strncasecmp(answer.c_str() + line, kLength, sizeof kLength - 1) == 0) {
        length = std::strtoul(answer.c_str() + line + sizeof kLength - 1, nullptr, 10);
      }
    }
    at = head_end + 4;
    // An answer to HEAD announces its length but carries no body.
    if (answer.compare(at, 9, "HTTP/1.1 ") != 0) at += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  signal(SIGPIPE, SIG_IGN);
  g_served = new Served;
  std::string error;
  if (!g_served->router.AddTable(kTable, &error)) Finding("echo table refused", error);
  kova::host::ServerSettings settings;
  settings.tokens = std::make_shared<kova::host::TokenKeeper>(
      kova::host::TokenSet({{"admin", kToken}}));
  settings.threads = 4;
  settings.idle_timeout_s = 1;
  g_served->server = std::make_unique<kova::host::HttpServer>(g_served->router, settings);
  if (!g_served->server->Bind("127.0.0.1", 0, &error)) Finding("cannot bind", error);
  g_served->port = g_served->server->port();
  g_served->runner = std::thread([] { g_served->server->Run(); });
  atexit([] {
    g_served->server->Stop();
    g_served->runner.join();
    delete g_served;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const size_t head_end = bytes.find("\r\n\r\n");
  if (head_end != std::string::npos) {
    Json::Value params;
    std::string error;
    if (kova::host::ParseBody(bytes.substr(head_end + 4), &params, &error) && !params.isObject()) {
      Finding("the body parser accepted a non-object", bytes);
    }
  }

  std::string answer;
  if (!Exchange(bytes, &answer)) Finding("no answer and no close in time", bytes);
  if (answer.empty()) return 0;  // refused by closing: allowed
  CheckAnswers(answer);
  return 0;
}
