// The open connections, in all and per client address, counted where they
// are accepted: past either limit a new connection is closed at once.
// Shared by every event thread.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kova::host {

class ConnectionCounts {
 public:
  ConnectionCounts(size_t max_total, size_t max_per_address);

  // One connection from `addr` held while it lives; empty() when a limit
  // refused it. Safe from any thread.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& o) noexcept;
    Hold& operator=(Hold&& o) noexcept;
    ~Hold();
    bool empty() const { return counts_ == nullptr; }

   private:
    friend class ConnectionCounts;
    ConnectionCounts* counts_ = nullptr;
    std::string address_;
  };
  Hold Take(const sockaddr* addr, socklen_t len);

 private:
  void Release(const std::string& address);

  const size_t max_total_;
  const size_t max_per_address_;
  mutable std::mutex mutex_;
  size_t total_ = 0;
  std::unordered_map<std::string, size_t> per_address_;
};

}  // namespace kova::host
