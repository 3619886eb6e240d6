#include "HeadLimitedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace kova::host {

namespace {

int ToMs(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

// True when `sock` has `events` within `ms` milliseconds.
bool Ready(socket_t sock, short events, int ms) {
  pollfd p{sock, events, 0};
  for (;;) {
    int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

void AddressOf(socket_t sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
  }
  ip = text;
}

// One connection's byte stream, buffered. Until the blank line that ends a
// request's head has been read, it hands out at most `max_head` bytes; and
// a request must be read whole within `max_read_ms` of its start. Past
// either bound the read fails, which the library answers with 400 or by
// closing.
class HeadLimitedStream : public httplib::Stream {
 public:
  HeadLimitedStream(socket_t sock, int read_ms, int write_ms, size_t max_head, int max_read_ms)
      : sock_(sock), read_ms_(read_ms), write_ms_(write_ms), max_head_(max_head),
        max_read_(max_read_ms) {}

  // The next request on the connection starts a new head and a new clock.
  void NextRequest() {
    head_bytes_ = 0;
    head_done_ = false;
    match_ = 0;
    deadline_ = std::chrono::steady_clock::now() + max_read_;
  }
  bool HasBuffered() const { return pos_ < len_; }
  // A request was cut off (head too long, too slow, or silent past the read
  // timeout): what follows on the connection is the rest of it, not a
  // request.
  bool cut_off() const { return cut_off_; }

  bool is_readable() const override { return HasBuffered() || Ready(sock_, POLLIN, read_ms_); }
  bool is_writable() const override { return Ready(sock_, POLLOUT, write_ms_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!head_done_ && head_bytes_ >= max_head_) {
      cut_off_ = true;
      return -1;
    }
    if (!HasBuffered()) {
      // The read timeout alone would let a client that sends a byte now and
      // then hold a worker for ever.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline_ - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        cut_off_ = true;
        return -1;
      }
      if (!Ready(sock_, POLLIN, static_cast<int>(std::min<long long>(left, read_ms_)))) {
        cut_off_ = true;
        return -1;
      }
      ssize_t n;
      do {
        n = ::recv(sock_, buf_, sizeof buf_, 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      pos_ = 0;
      len_ = static_cast<size_t>(n);
    }
    size_t take = std::min(size, len_ - pos_);
    if (!head_done_) {
      take = std::min(take, max_head_ - head_bytes_);
      for (size_t i = 0; i < take && !head_done_; ++i) {
        const char c = buf_[pos_ + i];
        static const char kEnd[] = "\r\n\r\n";
        match_ = c == kEnd[match_] ? match_ + 1 : (c == '\r' ? 1 : 0);
        if (match_ == 4) head_done_ = true;
      }
      head_bytes_ += take;
    }
    std::memcpy(ptr, buf_ + pos_, take);
    pos_ += take;
    return static_cast<ssize_t>(take);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    AddressOf(sock_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    AddressOf(sock_, false, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  socket_t sock_;
  int read_ms_;
  int write_ms_;
  size_t max_head_;
  std::chrono::milliseconds max_read_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + max_read_;
  size_t head_bytes_ = 0;
  bool head_done_ = false;
  bool cut_off_ = false;
  int match_ = 0;  // how much of "\r\n\r\n" the last bytes matched
  char buf_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
};

}  // namespace

void HeadLimitedServer::WidenBacklog() {
  // listen() again on a listening socket only changes its backlog.
  if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
}

bool HeadLimitedServer::process_and_close_socket(socket_t sock) {
  HeadLimitedStream stream(sock, ToMs(read_timeout_sec_, read_timeout_usec_),
                           ToMs(write_timeout_sec_, write_timeout_usec_), max_head_bytes_,
                           max_read_ms_);
  bool ok = false;
  // Bytes a client sent ahead (pipelining) stay in the stream's buffer, so
  // the next request is served at once.
  for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    if (!stream.HasBuffered() &&
        !Ready(sock, POLLIN, static_cast<int>(keep_alive_timeout_sec_ * 1000))) {
      break;
    }
    bool closed = false;
    stream.NextRequest();
    ok = process_request(stream, left == 1, closed, nullptr);
    if (!ok || closed || stream.cut_off()) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace kova::host
