// Fault: the host served a request without a Host header and any Host at
// all. A page on another site that makes its own name resolve to 127.0.0.1
// (DNS rebinding) could then talk to the host from the user's browser:
//
//   GET /openapi.json HTTP/1.1 / Host: rebind.example:8080   -> 200
//
// The Host must now name the listen address, "localhost" or a name given
// with --allowed-host (421 otherwise), and HTTP/1.1 requires one (400).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Host.h"
#include "RawSocket.h"
#include "SharedHost.h"
#include "TempStore.h"

namespace kova::test {
namespace {

class AnyHost : public SharedHostTest<AnyHost> {
 public:
  static std::vector<std::string> HostArgs() {
    return {"--allowed-host", "nas.example", "--allowed-host", "192.0.2.7"};
  }
};

struct HostCase {
  const char* name;
  std::string host_line;  // "" sends no Host; "PORT" becomes the host's port
  const char* version;
  int status;
};

class HostHeader : public AnyHost, public ::testing::WithParamInterface<HostCase> {};

TEST_P(HostHeader, NamesTheHostOrIsRefused) {
  std::string host_line = GetParam().host_line;
  const size_t at = host_line.find("PORT");
  if (at != std::string::npos) host_line.replace(at, 4, std::to_string(host_->port()));
  for (const std::string& path : {std::string("/healthz"), std::string("/openapi.json")}) {
    SCOPED_TRACE(path);
    raw::Connection c(host_->port());
    ASSERT_TRUE(c.connected());
    c.Send("GET " + path + " " + GetParam().version + "\r\n" + host_line + "\r\n");
    bool closed = false;
    const std::string answer = c.ReadAnswer(std::chrono::seconds(10), &closed);
    EXPECT_EQ(raw::StatusOf(answer), GetParam().status) << answer.substr(0, 300);
  }
}

INSTANTIATE_TEST_SUITE_P(Names, HostHeader, ::testing::Values(
    HostCase{"ListenAddressWithPort", "Host: 127.0.0.1:PORT\r\n", "HTTP/1.1", 200},
    HostCase{"ListenAddress", "Host: 127.0.0.1\r\n", "HTTP/1.1", 200},
    HostCase{"Localhost", "Host: localhost:PORT\r\n", "HTTP/1.1", 200},
    HostCase{"LocalhostAnyCase", "Host: LocalHost\r\n", "HTTP/1.1", 200},
    HostCase{"AllowedName", "Host: nas.example:443\r\n", "HTTP/1.1", 200},
    HostCase{"AllowedAddress", "Host: 192.0.2.7\r\n", "HTTP/1.1", 200},
    HostCase{"ForeignName", "Host: rebind.example:PORT\r\n", "HTTP/1.1", 421},
    HostCase{"SuffixOfAllowed", "Host: evil-nas.example\r\n", "HTTP/1.1", 421},
    HostCase{"AllowedAsSuffix", "Host: nas.example.evil\r\n", "HTTP/1.1", 421},
    HostCase{"OtherLoopback", "Host: 127.0.0.2:PORT\r\n", "HTTP/1.1", 421},
    HostCase{"BadPort", "Host: localhost:http\r\n", "HTTP/1.1", 421},
    HostCase{"Empty", "Host: \r\n", "HTTP/1.1", 421},
    HostCase{"Missing", "", "HTTP/1.1", 400},
    HostCase{"MissingInHttp10", "", "HTTP/1.0", 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnyHost, ForeignHostIsRefusedBeforeTheToken) {
  raw::Connection c(host_->port());
  ASSERT_TRUE(c.connected());
  c.Send("POST /api/KOVA.Core.Group/1/list HTTP/1.1\r\nHost: rebind.example\r\n"
         "Authorization: Bearer " + host_->token() + "\r\nContent-Length: 2\r\n\r\n{}");
  bool closed = false;
  const std::string answer = c.ReadAnswer(std::chrono::seconds(10), &closed);
  EXPECT_EQ(raw::StatusOf(answer), 421) << answer.substr(0, 300);
  EXPECT_EQ(answer.find("\"success\":true"), std::string::npos);
}

}  // namespace
}  // namespace kova::test
