/*
 * Admits connections against two limits and ties each place to an object's lifetime. Take checks
 * both limits and raises both counters under one lock, and the Hold it returns lowers them through
 * Release when destroyed or overwritten. A Hold keeps a plain pointer to the counts, so they must
 * outlive it.
 */
#include "ConnectionCounts.h"

#include <netinet/in.h>

#include <utility>

namespace kova::host {

namespace {

// The address bytes alone: every port of one client counts together.
std::string AddressKey(const sockaddr* addr, socklen_t len) {
  if (addr->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
    return std::string(reinterpret_cast<const char*>(&in->sin_addr), sizeof in->sin_addr);
  }
  if (addr->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
    return std::string(reinterpret_cast<const char*>(&in6->sin6_addr), sizeof in6->sin6_addr);
  }
  // Other families, and addresses too short for theirs, share this one key.
  return std::string();
}

}  // namespace

ConnectionCounts::ConnectionCounts(size_t max_total, size_t max_per_address)
    : max_total_(max_total), max_per_address_(max_per_address) {}

ConnectionCounts::Hold::Hold(Hold&& o) noexcept
    : counts_(std::exchange(o.counts_, nullptr)), address_(std::move(o.address_)) {}

ConnectionCounts::Hold& ConnectionCounts::Hold::operator=(Hold&& o) noexcept {
  // Without this check a self-move would release the place yet keep the pointer, and so release it
  // again later.
  if (this != &o) {
    if (counts_ != nullptr) counts_->Release(address_);
    counts_ = std::exchange(o.counts_, nullptr);
    address_ = std::move(o.address_);
  }
  return *this;
}

ConnectionCounts::Hold::~Hold() {
  if (counts_ != nullptr) counts_->Release(address_);
}

ConnectionCounts::Hold ConnectionCounts::Take(const sockaddr* addr, socklen_t len) {
  Hold hold;
  std::string key = AddressKey(addr, len);
  std::lock_guard<std::mutex> lock(mutex_);
  if (total_ >= max_total_) return hold;
  size_t& from_address = per_address_[key];
  // With a limit of 2, the third connection finds 2 here and gets an empty Hold; neither counter
  // has moved.
  if (from_address >= max_per_address_) return hold;
  ++from_address;
  ++total_;
  hold.counts_ = this;
  hold.address_ = std::move(key);
  return hold;
}

void ConnectionCounts::Release(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  --total_;
  auto it = per_address_.find(address);
  // Dropping the entry at 0 keeps departed clients from piling up in the map.
  if (it != per_address_.end() && --it->second == 0) per_address_.erase(it);
}

}  // namespace kova::host
