// The connection limits: past --max-per-address connections from one client
// address, or --max-connections in all, a new connection is closed at once,
// and is taken again as soon as one of the others goes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Host.h"
#include "RawSocket.h"
#include "SharedHost.h"
#include "TempStore.h"

namespace kova::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class HostLimits : public SharedHostTest<HostLimits> {
 public:
  static std::vector<std::string> HostArgs() {
    return {"--max-connections", "4", "--max-per-address", "2"};
  }

 protected:
  // A connection from `source` that the host keeps open.
  static std::unique_ptr<raw::Connection> Held(const char* source) {
    auto c = std::make_unique<raw::Connection>(host_->port(), source);
    EXPECT_TRUE(c->connected()) << source;
    EXPECT_FALSE(c->WaitClosed(milliseconds(300))) << "closed at once: " << source;
    return c;
  }
  static bool ClosedAtOnce(const char* source) {
    raw::Connection c(host_->port(), source);
    return c.connected() && c.WaitClosed(seconds(2));
  }
  static int Health(const char* source) {
    raw::Connection c(host_->port(), source);
    c.Send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    bool closed = false;
    return raw::StatusOf(c.ReadAnswer(seconds(5), &closed));
  }
};

TEST_F(HostLimits, PerAddressThenInAll) {
  std::vector<std::unique_ptr<raw::Connection>> held;
  held.push_back(Held("127.0.2.1"));
  held.push_back(Held("127.0.2.1"));
  EXPECT_TRUE(ClosedAtOnce("127.0.2.1")) << "a third connection from one address";
  EXPECT_EQ(Health("127.0.2.2"), 200) << "another address is still served";
  held.push_back(Held("127.0.2.2"));
  held.push_back(Held("127.0.2.3"));
  EXPECT_TRUE(ClosedAtOnce("127.0.2.4")) << "a fifth connection in all";
  held.pop_back();
  // The host notices the close at its next turn.
  int status = 0;
  for (int i = 0; i < 50 && status != 200; ++i) status = Health("127.0.2.4");
  EXPECT_EQ(status, 200) << "a freed place is taken again";
}

}  // namespace
}  // namespace kova::test
