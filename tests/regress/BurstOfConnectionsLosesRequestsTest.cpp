// Fault: the host listened with the HTTP library's backlog of 5. A burst of
// connections (two dozen clients at once) overflowed it; the kernel then
// settled connections by SYN cookie, and some lost their request: the client
// saw the connection closed unanswered (MemberConcurrency failed about one
// run in twenty). The host now lets at least 511 connections queue, as its
// connection limits expect. The check reads the listening socket's backlog
// (ss shows it as Send-Q).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Host.h"
#include "TempStore.h"

namespace kova::test {
namespace {

struct ClosePipe {
  void operator()(FILE* f) const { pclose(f); }
};

// The backlog of the socket listening on 127.0.0.1:port, or -1.
long ListenBacklog(int port) {
  const std::string command =
      "ss -Hltn 'sport = :" + std::to_string(port) + "' 2>/dev/null";
  std::unique_ptr<FILE, ClosePipe> pipe(popen(command.c_str(), "r"));
  if (!pipe) return -1;
  char state[32], local[128];
  long received = 0, backlog = -1;
  if (std::fscanf(pipe.get(), "%31s %ld %ld %127s", state, &received, &backlog, local) != 4)
    return -1;
  return backlog;
}

TEST(BurstOfConnections, FindsRoomInTheListenQueue) {
  TempStore store;
  Host host(store);
  EXPECT_GE(ListenBacklog(host.port()), 511);
}

}  // namespace
}  // namespace kova::test
