/*
 * Turns a host and port into one bound, listening, non-blocking socket. The name is resolved to a
 * list of addresses, tried in the order the resolver gives; the first that can be created, bound
 * and listened on fills the caller's struct and ends the search. An address that fails is passed
 * over, and the reason for failure is chosen only when the list has run out.
 */
#include "ListenSocket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <utility>

#include "ServerLimits.h"

namespace kova::host {

namespace {

struct AddrInfoFree {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};

bool IsLoopback(const sockaddr* a) {
  if (a->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(a);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (a->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a);
    return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
  }
  return false;
}

int PortOf(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
}

}  // namespace

bool OpenListenSocket(const std::string& host, int port, bool loopback_only, ListenSocket* out,
                      std::string* error) {
  const std::string where = host + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  // Owns the list before rc is looked at, so every return frees it.
  std::unique_ptr<addrinfo, AddrInfoFree> list(found);
  if (rc != 0) {
    *error = "cannot listen on " + where + ": " + gai_strerror(rc);
    return false;
  }
  int err = 0;
  bool public_refused = false;
  for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    if (loopback_only && !IsLoopback(a->ai_addr)) {
      public_refused = true;
      continue;
    }
    Descriptor fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                           a->ai_protocol));
    if (fd.get() < 0) {
      err = errno;
      continue;
    }
    int yes = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Without this an IPv6 wildcard socket could take IPv4 connections too, and clash with an IPv4
    // socket on the same port.
    if (a->ai_family == AF_INET6) ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) != 0 ||
        ::listen(fd.get(), kListenBacklog) != 0) {
      err = errno;
      continue;
    }
    out->port = PortOf(fd.get());
    out->ipv6 = a->ai_family == AF_INET6;
    out->loopback = IsLoopback(a->ai_addr);
    out->fd = std::move(fd);
    return true;
  }
  // This reason wins over err: if a name has both kinds of address and its loopback one cannot be
  // bound, the refusal is what gets reported.
  if (public_refused) {
    *error = "refusing plain HTTP on " + host +
             ", which is not a loopback address (give --tls-cert and --tls-key, or --insecure-listen)";
    return false;
  }
  *error = "cannot listen on " + where + " (port taken or address not available: " +
           std::strerror(err) + ")";
  return false;
}

}  // namespace kova::host
