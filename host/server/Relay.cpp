#include "Relay.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "AnswerWriter.h"
#include "ServerLimits.h"

namespace kova::host {

namespace {

// Bytes buffered each way before reading from that side stops.
constexpr size_t kBufferBytes = 64 * 1024;

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

constexpr uint32_t kInEvents = EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR;
constexpr uint32_t kOutEvents = EPOLLOUT | EPOLLHUP | EPOLLERR;

// Receives into `buf`: 0 at the end, -1 with nothing to read now, -2 on an
// error. ready->in is cleared when the socket is read dry: a read that
// fills less than `buf` took all there was, and bytes that come later bring
// an event of their own; once the peer hung up, only the end itself tells.
template <typename Ready>
ssize_t Receive(int fd, char* buf, size_t size, Ready* ready) {
  const ssize_t n = ::recv(fd, buf, size, 0);
  if (n > 0 && static_cast<size_t>(n) < size && !ready->hung_up) ready->in = false;
  if (n >= 0) return n;
  if (!WouldBlock()) return -2;
  ready->in = false;
  return -1;
}

// Sends from the front of `out` and drops what went; false on an error.
bool SendFront(int fd, std::string* out, bool* ready, bool* moved) {
  if (out->empty() || !*ready) return true;
  const ssize_t n = ::send(fd, out->data(), out->size(), MSG_NOSIGNAL);
  if (n < 0) {
    *ready = false;
    return WouldBlock();
  }
  out->erase(0, static_cast<size_t>(n));
  *moved = *moved || n > 0;
  return true;
}

}  // namespace

Relay::Relay(Descriptor client, Descriptor inner, std::unique_ptr<TlsSession> tls,
             ConnectionCounts::Hold hold)
    : client_(std::move(client)),
      inner_(std::move(inner)),
      tls_(std::move(tls)),
      hold_(std::move(hold)) {}

bool Relay::Pump(Clock::time_point now, bool inner, uint32_t events) {
  Ready& ready = inner ? inner_ready_ : client_ready_;
  ready.in = ready.in || (events & kInEvents) != 0;
  ready.hung_up = ready.hung_up || (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
  ready.out = ready.out || (events & kOutEvents) != 0;
  for (bool moved = true; moved;) {
    moved = false;
    if (!Handshake(&moved)) return false;
    if (!ReadClient(now, &moved)) return false;
    WriteInner(&moved);
    ReadInner(&moved);
    if (!WriteClient(now, &moved)) return false;
  }
  return !Expired(now);
}

uint32_t Relay::Interest(bool inner) const {
  const bool shaking = tls_ && !tls_->established() && !lingering_;
  const bool waiting = inner ? !to_inner_.empty() && !inner_ready_.out
                             : (!to_client_.empty() || shaking) && !client_ready_.out;
  return EPOLLIN | EPOLLRDHUP | EPOLLET | (waiting ? EPOLLOUT : 0u);
}

bool Relay::Handshake(bool* moved) {
  if (!tls_ || tls_->established() || lingering_) return true;
  bool& ready = tls_->wants_write() ? client_ready_.out : client_ready_.in;
  if (!ready) return true;
  switch (tls_->Handshake()) {
    case TlsSession::Step::kDone:
      *moved = true;
      return true;
    case TlsSession::Step::kAgain:
      (tls_->wants_write() ? client_ready_.out : client_ready_.in) = false;
      return true;
    case TlsSession::Step::kFailed:
      break;
  }
  return false;
}

// What is dropped is read off the socket as it stands, TLS or not.
ssize_t Relay::ReceiveClient(char* buf, size_t size) {
  if (!tls_ || refused_ || lingering_) return Receive(client_.get(), buf, size, &client_ready_);
  // The session may hold bytes it has read already: only "again" says dry.
  const ssize_t n = tls_->Read(buf, size);
  if (n == -1) client_ready_.in = false;
  return n;
}

bool Relay::SendClient(bool* moved) {
  if (!tls_) return SendFront(client_.get(), &to_client_, &client_ready_.out, moved);
  if (to_client_.empty() || !client_ready_.out || !tls_->established()) return true;
  const ssize_t n = tls_->Write(to_client_.data(), to_client_.size());
  if (n == -2) return false;
  if (n == -1) {
    client_ready_.out = false;
    return true;
  }
  to_client_.erase(0, static_cast<size_t>(n));
  *moved = true;
  return true;
}

bool Relay::ReadClient(Clock::time_point now, bool* moved) {
  if (client_ended_) return !lingering_;
  // Past a refusal or while closing, what the client sends is dropped.
  const bool dropping = refused_ || lingering_;
  if (!client_ready_.in || (!dropping && unjudged_.size() + to_inner_.size() >= kBufferBytes)) {
    return true;
  }
  if (!dropping && tls_ && !tls_->established()) return true;
  char buf[16384];
  const ssize_t n = ReceiveClient(buf, sizeof buf);
  if (n == -1) return true;
  if (n == -2) return false;
  *moved = true;
  if (n == 0) {
    client_ended_ = true;
    return !lingering_;
  }
  if (dropping) {
    read_off_ += static_cast<size_t>(n);
    return read_off_ <= kLingerBytes && !(lingering_ && now >= linger_until_);
  }
  unjudged_.append(buf, static_cast<size_t>(n));
  const size_t sound = framing_.Pass(unjudged_);
  to_inner_.append(unjudged_, 0, sound);
  unjudged_.erase(0, sound);
  if (framing_.refused()) {
    refused_ = true;
    std::string().swap(unjudged_);
  }
  return true;
}

void Relay::WriteInner(bool* moved) {
  if (!inner_ended_ && !SendFront(inner_.get(), &to_inner_, &inner_ready_.out, moved)) {
    to_inner_.clear();  // the library closed; its end is read below
  }
  // The library answers what it has, then sees the end and closes.
  if (to_inner_.empty() && (client_ended_ || refused_) && !inner_shut_) {
    ::shutdown(inner_.get(), SHUT_WR);
    inner_shut_ = true;
  }
}

void Relay::ReadInner(bool* moved) {
  if (inner_ended_ || !inner_ready_.in || to_client_.size() >= kBufferBytes) return;
  char buf[16384];
  const ssize_t n = Receive(inner_.get(), buf, sizeof buf, &inner_ready_);
  if (n == -1) return;
  *moved = true;
  if (n > 0) {
    to_client_.append(buf, static_cast<size_t>(n));
    return;
  }
  inner_ended_ = true;
  if (refused_) to_client_ += WriteRawRefusal(framing_.status(), framing_.message(), framing_.refused_head());
}

bool Relay::WriteClient(Clock::time_point now, bool* moved) {
  if (!SendClient(moved)) return false;
  if (to_client_.empty() && inner_ended_ && !lingering_) {
    if (client_ended_) return false;
    if (tls_) tls_->Bye();
    ::shutdown(client_.get(), SHUT_WR);
    lingering_ = true;
    linger_until_ = now + std::chrono::seconds(kLingerSeconds);
    *moved = true;
  }
  return true;
}

}  // namespace kova::host
