// Fault: the read timeout restarts with every byte, so a client that sends
// its head (or body) one byte a second was never cut off and held one of the
// host's workers for as long as it liked; a few such clients starve every
// other. A request must now arrive whole within 10 s of its first byte.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Host.h"
#include "RawSocket.h"
#include "TempStore.h"

namespace kova::test {
namespace {

TEST(TricklingClient, IsCutOffWhileOthersAreServed) {
  TempStore store;
  Host host(store);
  const std::string head = "POST /api/KOVA.Core.Group/1/list HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Authorization: Bearer " + host.token() +
                           "\r\nContent-Length: 200\r\n\r\n";
  raw::Connection in_head(host.port()), in_body(host.port());
  ASSERT_TRUE(in_head.connected() && in_body.connected());
  in_body.Send(head);
  const auto start = std::chrono::steady_clock::now();
  bool head_cut = false, body_cut = false;
  // One byte a second each, for at most 25 s: far below the 5 s read timeout.
  for (size_t i = 0; i < 25 && !(head_cut && body_cut); ++i) {
    if (!head_cut) {
      in_head.Send(std::string(1, head[i % head.size()]));
      head_cut = in_head.WaitClosed(std::chrono::milliseconds(500));
    }
    if (!body_cut) {
      in_body.Send(" ");
      body_cut = in_body.WaitClosed(std::chrono::milliseconds(500));
    }
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(head_cut) << "a trickled head was never cut off";
  EXPECT_TRUE(body_cut) << "a trickled body was never cut off";
  EXPECT_LT(took, std::chrono::seconds(16));
  EXPECT_EQ(host.Raw("GET", "/healthz", "", "").status, 200);
}

}  // namespace
}  // namespace kova::test
