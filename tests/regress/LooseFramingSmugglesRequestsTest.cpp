// Fault: the host read request framing loosely. A GET body ran as a second
// request; "Content-Length" with a space before the colon, "+N", "N, N",
// "Nabc" and two differing lengths were taken; with both Content-Length and
// chunked the connection stayed open; "Transfer-Encoding: %63hunked" counted
// as chunked; bare LF line ends, folded header lines and a CR inside a value
// were read as the HTTP library pleased; after a 401 or 413 on an over-size
// chunked body the rest was parsed as requests, so a "create" hidden in the
// chunk data ran:
//
//   GET /healthz HTTP/1.1 / Host: 127.0.0.1 / Content-Length: N
//   <POST .../KOVA.Core.Group/1/create {"name": "smuggled"}>
//
// Each such head is now refused with 400 (an over-size body with 413, a
// missing token with 401, an HTTP version other than 1.0 and 1.1 with 505),
// always as the host's own JSON answer with its security headers, on the
// first head of a connection or any later one, and the connection closed;
// nothing hidden in a body ever runs. Over HTTPS the same holds: the TLS
// bytes once passed the framing check unjudged.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Host.h"
#include "PlainAndTlsHosts.h"
#include "RawSocket.h"
#include "TempStore.h"

namespace kova::test {
namespace {

using std::chrono::seconds;
using raw::Transport;

constexpr const char* kListPath = "/api/KOVA.Core.Group/1/list";

// One host over plain HTTP (the shared one) and one over HTTPS, each with
// its own store.
class LooseFraming : public PlainAndTlsHostTest<LooseFraming> {
 protected:
  // A whole authorised request that creates the group "smuggled".
  static std::string Smuggled(Transport t) {
    const std::string body = R"({"name": "smuggled"})";
    return "POST /api/KOVA.Core.Group/1/create HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Authorization: Bearer " + HostOver(t).token() + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  static void NothingWasSmuggled(Transport t) {
    const TempStore& store = t == Transport::kTls ? *tls_store_ : *store_;
    for (const Json::Value& g : store.Export()["groups"]) {
      EXPECT_NE(g["name"].asString(), "smuggled") << "the hidden create ran";
    }
  }
};

struct FramingCase {
  const char* name;
  std::string head;  // request line and headers; "TOKEN" and "N" are filled in
  int status;
};

class RefusedFraming : public LooseFraming,
                       public ::testing::WithParamInterface<std::tuple<FramingCase, Transport>> {};

// "TOKEN" becomes the bearer token, "N" the length of the smuggled request.
std::string Fill(std::string text, const std::string& token, size_t n) {
  for (size_t at; (at = text.find("TOKEN")) != std::string::npos;) text.replace(at, 5, token);
  for (size_t at; (at = text.find("=N")) != std::string::npos;) {
    text.replace(at, 2, std::to_string(n));
  }
  return text;
}

// The host's own refusal: its JSON body (none for HEAD) and its headers.
void ExpectOwnRefusal(const std::string& answer, bool head_only) {
  for (const char* header : {"\r\nContent-Type: application/json\r\n",
                             "\r\nX-Content-Type-Options: nosniff\r\n",
                             "\r\nContent-Security-Policy: default-src 'self';"}) {
    EXPECT_NE(answer.find(header), std::string::npos) << header << " missing: " << answer;
  }
  EXPECT_TRUE(head_only || answer.find("{\"success\":false,\"error\":{\"message\":") !=
                               std::string::npos) << answer;
}

TEST_P(RefusedFraming, IsRefusedAndClosedAndNothingHiddenRuns) {
  const auto& [framing, transport] = GetParam();
  const std::string smuggled = Smuggled(transport);
  const auto c = Connect(transport);
  ASSERT_TRUE(c->connected());
  c->Send(Fill(framing.head, HostOver(transport).token(), smuggled.size()) + "\r\n" + smuggled);
  bool closed = false;
  const std::string answer = c->ReadAnswer(seconds(10), &closed);
  EXPECT_EQ(raw::StatusOf(answer), framing.status) << answer.substr(0, 400);
  EXPECT_TRUE(closed || c->WaitClosed(seconds(10))) << "the connection was read on";
  EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "a second answer: " << answer;
  ExpectOwnRefusal(answer, framing.head.compare(0, 5, "HEAD ") == 0);
  NothingWasSmuggled(transport);
}

const std::string kPost = std::string("POST ") + kListPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                          "Authorization: Bearer TOKEN\r\n";

const FramingCase kFramingCases[] = {
    FramingCase{"BodyOnGet", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: =N\r\n", 400},
    FramingCase{"BodyOnHead", "HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: =N\r\n", 400},
    FramingCase{"ChunkedGet", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n", 400},
    FramingCase{"SpaceBeforeColon", kPost + "Content-Length : =N\r\n", 400},
    FramingCase{"TabInName", kPost + "Content\tLength: =N\r\n", 400},
    FramingCase{"PlusLength", kPost + "Content-Length: +2\r\n", 400},
    FramingCase{"ListedLengths", kPost + "Content-Length: 2, 2\r\n", 400},
    FramingCase{"LengthWithJunk", kPost + "Content-Length: 2abc\r\n", 400},
    FramingCase{"DifferingLengths", kPost + "Content-Length: 2\r\nContent-Length: =N\r\n", 400},
    FramingCase{"RepeatedLength", kPost + "Content-Length: =N\r\nContent-Length: =N\r\n", 400},
    FramingCase{"LengthAndChunked", kPost + "Content-Length: =N\r\nTransfer-Encoding: chunked\r\n", 400},
    FramingCase{"ChunkedAndLength", kPost + "Transfer-Encoding: chunked\r\nContent-Length: =N\r\n", 400},
    FramingCase{"PercentEncodedChunked", kPost + "Transfer-Encoding: %63hunked\r\n", 400},
    FramingCase{"CodingListed", kPost + "Transfer-Encoding: gzip, chunked\r\n", 400},
    FramingCase{"IdentityCoding", kPost + "Transfer-Encoding: identity\r\nContent-Length: =N\r\n", 400},
    FramingCase{"TwoCodings", kPost + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 400},
    FramingCase{"BareCarriageReturn", "POST /api/KOVA.Core.Group/1/list HTTP/1.1\rHost: 127.0.0.1\r\n"
                                      "Content-Length: =N\r\n", 400},
    FramingCase{"BareLineFeeds", "POST /api/KOVA.Core.Group/1/list HTTP/1.1\nHost: 127.0.0.1\n"
                                 "Content-Length: =N\n", 400},
    FramingCase{"OneBareLineFeed", kPost + "X-Note: a\nContent-Length: =N\r\n", 400},
    FramingCase{"FoldedHeader", kPost + "X-Note: a\r\n b\r\nContent-Length: =N\r\n", 400},
    FramingCase{"FoldedLength", kPost + "Content-Length:\r\n =N\r\n", 400},
    FramingCase{"CarriageReturnInValue", kPost + "X-Note: a\rb\r\nContent-Length: =N\r\n", 400},
    FramingCase{"NulInValue", kPost + std::string("X-Note: a\0b\r\n", 13) + "Content-Length: =N\r\n", 400},
    FramingCase{"LineWithoutColon", kPost + "X-Note\r\nContent-Length: =N\r\n", 400},
    FramingCase{"TwoSpacesInRequestLine", std::string("POST  ") + kListPath + " HTTP/1.1\r\n"
                                          "Host: 127.0.0.1\r\nContent-Length: =N\r\n", 400},
    FramingCase{"MalformedVersion", std::string("POST ") + kListPath + " HTTP/1.x\r\n"
                                    "Host: 127.0.0.1\r\nContent-Length: =N\r\n", 400},
    FramingCase{"UnsupportedVersion", std::string("POST ") + kListPath + " HTTP/2.0\r\n"
                                      "Host: 127.0.0.1\r\nContent-Length: =N\r\n", 505},
    FramingCase{"HeadTooLarge", kPost + "X-Note: " + std::string(20000, 'a') + "\r\n"
                                "Content-Length: =N\r\n", 431},
    FramingCase{"TwoHosts", kPost + "Host: 127.0.0.1\r\nContent-Length: =N\r\n", 400},
    FramingCase{"TwoAuthorizations", kPost + "Authorization: Bearer x\r\nContent-Length: =N\r\n", 400},
    FramingCase{"NoHost", std::string("POST ") + kListPath + " HTTP/1.1\r\nAuthorization: Bearer TOKEN\r\n"
                          "Content-Length: =N\r\n", 400}};

// Every case over both transports; the plain cases keep their bare names.
INSTANTIATE_TEST_SUITE_P(Heads, RefusedFraming,
    ::testing::Combine(::testing::ValuesIn(kFramingCases), ::testing::ValuesIn(kTransports)),
    [](const auto& info) {
      const bool tls = std::get<1>(info.param) == Transport::kTls;
      return std::string(std::get<0>(info.param).name) + (tls ? "OverTls" : "");
    });

// A sound request, then an unsound head on the same connection: the first
// is answered, the second refused with the host's own answer, and the
// connection closed.
TEST_F(LooseFraming, EveryHeadOnAConnectionIsJudged) {
  const std::string unsound = "GET /healthz HTTP/1.1\nHost: 127.0.0.1\n\n";
  for (Transport t : kTransports) {
  SCOPED_TRACE(t == Transport::kTls ? "TLS" : "plain");
  const std::string post = Fill(kPost, HostOver(t).token(), 0);
  for (const std::string& first :
       {std::string("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
        post + "Content-Length: 2\r\n\r\n{}",
        post + "Transfer-Encoding: chunked\r\n\r\n2;x=1\r\n{}\r\n0\r\nX-After: 1\r\n\r\n"}) {
    SCOPED_TRACE(first);
    const auto c = Connect(t);
    ASSERT_TRUE(c->connected());
    c->Send(first + unsound + Smuggled(t));
    std::string answers;
    bool closed = false;
    for (int i = 0; i < 3 && !closed; ++i) answers += c->ReadAnswer(seconds(10), &closed);
    EXPECT_TRUE(closed) << answers;
    EXPECT_EQ(raw::StatusOf(answers), 200) << answers;
    const size_t second = answers.find("HTTP/1.1", 1);
    ASSERT_NE(second, std::string::npos) << answers;
    EXPECT_EQ(raw::StatusOf(answers.substr(second)), 400) << answers;
    ExpectOwnRefusal(answers.substr(second), false);
    EXPECT_EQ(answers.find("HTTP/1.1", second + 1), std::string::npos) << answers;
  }
  NothingWasSmuggled(t);
  }
}

// The smuggled request as chunk data of a body over the limit.
std::string ChunkedOverLimit(const std::string& hidden) {
  const std::string chunk = std::string(64 * 1024 - hidden.size() - 4, ' ') + "\r\n\r\n" + hidden;
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
  std::string out;
  for (int i = 0; i < 24; ++i) out += size_line + chunk + "\r\n";
  return out + "0\r\n\r\n";
}

TEST_F(LooseFraming, RequestInARefusedChunkedBodyNeverRuns) {
  for (Transport t : kTransports) {
  SCOPED_TRACE(t == Transport::kTls ? "TLS" : "plain");
  for (bool with_token : {false, true}) {
    SCOPED_TRACE(with_token ? "413" : "401");
    const auto c = Connect(t);
    ASSERT_TRUE(c->connected());
    std::string head = std::string("POST ") + kListPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (with_token) head += "Authorization: Bearer " + HostOver(t).token() + "\r\n";
    c->Send(head + "Transfer-Encoding: chunked\r\n\r\n" + ChunkedOverLimit(Smuggled(t)) +
            Smuggled(t));
    bool closed = false;
    const std::string answer = c->ReadAnswer(seconds(20), &closed);
    EXPECT_EQ(raw::StatusOf(answer), with_token ? 413 : 401) << answer.substr(0, 300);
    EXPECT_TRUE(closed || c->WaitClosed(seconds(10)));
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;
  }
  NothingWasSmuggled(t);
  }
}

TEST_F(LooseFraming, SoundFramingsAreServed) {
  const std::string body = "{}";
  for (Transport t : kTransports) {
  SCOPED_TRACE(t == Transport::kTls ? "TLS" : "plain");
  for (const std::string& framing :
       {"Content-Length: 2\r\n\r\n" + body, "content-length:2\r\n\r\n" + body,
        "Transfer-Encoding: chunked\r\n\r\n2\r\n" + body + "\r\n0\r\n\r\n",
        std::string("Transfer-Encoding: Chunked\r\n\r\n1\r\n{\r\n1\r\n}\r\n0\r\n\r\n")}) {
    SCOPED_TRACE(framing);
    const auto c = Connect(t);
    ASSERT_TRUE(c->connected());
    c->Send(Fill(kPost, HostOver(t).token(), 0) + framing);
    bool closed = false;
    const std::string answer = c->ReadAnswer(seconds(10), &closed);
    EXPECT_EQ(raw::StatusOf(answer), 200) << answer.substr(0, 300);
    EXPECT_NE(answer.find("\"success\":true"), std::string::npos) << answer.substr(0, 300);
  }
  }
}

}  // namespace
}  // namespace kova::test
