// A plain TCP client for requests no HTTP library would send: stalled
// heads, half bodies, floods of headers; over TLS too (TlsClient.h).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <strings.h>

#include "TlsClient.h"

namespace kova::test::raw {

enum class Transport { kPlain, kTls };

class Connection {
 public:
  // `source`, when given, is the loopback address to connect from (e.g.
  // "127.0.1.1"), so that tests can play several clients.
  explicit Connection(int port, const char* source = nullptr)
      : Connection(port, Transport::kPlain, source) {}
  // Over TLS, connected() also says the handshake succeeded.
  Connection(int port, Transport transport, const char* source = nullptr)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (fd_ >= 0 && source != nullptr &&
        (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
         ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0 && transport == Transport::kTls) {
      tls_ = std::make_unique<TlsClient>(fd_);
      if (!tls_->ok()) {
        tls_.reset();
        ::close(fd_);
        fd_ = -1;
      }
    }
  }
  ~Connection() {
    tls_.reset();
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return fd_ >= 0; }

  // Sends what it can; the server may refuse and close before the end.
  void Send(const std::string& bytes) {
    size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
      ssize_t n = tls_ ? tls_->Send(bytes.data() + sent, bytes.size() - sent)
                       : ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  // Reads until one whole answer (head and Content-Length body) is in, the
  // server closes, or `limit` passes. *closed tells whether it closed.
  std::string ReadAnswer(std::chrono::milliseconds limit, bool* closed) {
    *closed = false;
    std::string in;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[65536];
    while (fd_ >= 0) {
      if (Complete(in)) return in;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return in;
      if (!Readable(left)) continue;
      ssize_t n = Recv(buf, sizeof buf);
      if (n <= 0) {
        *closed = true;
        return in;
      }
      in.append(buf, static_cast<size_t>(n));
    }
    return in;
  }

  // Waits for the server to close, throwing away what it sends; false when it
  // is still open after `limit`.
  bool WaitClosed(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    while (fd_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (!Readable(left)) continue;
      if (Recv(buf, sizeof buf) <= 0) return true;
    }
    return true;
  }

 private:
  bool Readable(std::chrono::milliseconds wait) {
    if (tls_ && tls_->Pending()) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
  }
  ssize_t Recv(char* buf, size_t size) {
    return tls_ ? tls_->Recv(buf, size) : ::recv(fd_, buf, size, 0);
  }

  static bool Complete(const std::string& in) {
    const size_t head = in.find("\r\n\r\n");
    if (head == std::string::npos) return false;
    size_t length = 0;
    for (size_t line = in.find("\r\n"); line < head; line = in.find("\r\n", line + 2)) {
      static const char kLength[] = "\r\ncontent-length:";
      if (strncasecmp(in.c_str() + line, kLength, sizeof kLength - 1) == 0) {
        length = std::strtoul(in.c_str() + line + sizeof kLength - 1, nullptr, 10);
      }
    }
    return in.size() >= head + 4 + length;
  }

  int fd_;
  std::unique_ptr<TlsClient> tls_;
};

// The status of an answer's first line; 0 when there is none.
inline int StatusOf(const std::string& answer) {
  if (answer.compare(0, 9, "HTTP/1.1 ") != 0 || answer.size() < 12) return 0;
  return std::atoi(answer.substr(9, 3).c_str());
}

}  // namespace kova::test::raw
