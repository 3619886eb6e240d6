// Fault: every answer made from the request head alone (GET /healthz, the
// page's files, /openapi.json, a 404, a POST without a body) carried
// "Connection: close" and its connection was closed; only POSTs with a body
// kept theirs. The host queued those answers from the HTTP library's first
// call, before the library counted the request as whole, and the library
// closes every connection answered that early. Over HTTPS each of the page's
// files cost a TLS handshake. Such answers now wait for the request's end:
// HTTP/1.1 keeps the connection unless the client says close, HTTP/1.0 only
// with "Connection: keep-alive". Refusals that leave a body unread still
// close (LooseFramingSmugglesRequestsTest).
#include <gtest/gtest.h>

#include <strings.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Host.h"
#include "PlainAndTlsHosts.h"
#include "RawSocket.h"
#include "TempStore.h"

namespace kova::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using raw::Transport;

class KeepAlive : public PlainAndTlsHostTest<KeepAlive> {};

// The value of header `name` in `answer`'s head; "" when it has none.
std::string HeaderOf(const std::string& answer, const char* name) {
  const std::string want = std::string("\r\n") + name + ":";
  const size_t head = answer.find("\r\n\r\n");
  for (size_t line = answer.find("\r\n"); line < head; line = answer.find("\r\n", line + 2)) {
    if (strncasecmp(answer.c_str() + line, want.c_str(), want.size()) != 0) continue;
    const size_t from = answer.find_first_not_of(' ', line + want.size());
    return answer.substr(from, answer.find("\r\n", from) - from);
  }
  return "";
}

// Cuts the first whole answer (head and Content-Length body) off `in`; ""
// while it is not whole yet.
std::string TakeAnswer(std::string* in) {
  const size_t head = in->find("\r\n\r\n");
  if (head == std::string::npos) return "";
  const size_t size = head + 4 + std::stoul("0" + HeaderOf(*in, "Content-Length"));
  if (in->size() < size) return "";
  std::string answer = in->substr(0, size);
  in->erase(0, size);
  return answer;
}

struct Ask {
  std::string request;  // "TOKEN" becomes the bearer token
  int status;
};

std::string WithToken(std::string text, const std::string& token) {
  const size_t at = text.find("TOKEN");
  return at == std::string::npos ? text : text.replace(at, 5, token);
}

const std::string kList = "POST /api/KOVA.Core.Group/1/list HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Authorization: Bearer TOKEN\r\n";

// What the page loads, the API's description, a refusal made from the head,
// and POSTs with and without a body, all on one connection.
const Ask kAsks[] = {
    {"GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200},
    {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200},
    {"GET /app.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200},
    {"GET /js/main.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200},
    {kList + "Content-Length: 2\r\n\r\n{}", 200},
    {"GET /openapi.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200},
    {"GET /no-such-file HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404},
    {kList + "\r\n", 200},
    {"POST /api/KOVA.Core.Group/1/list HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 401},
    {"GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200},
};

TEST_F(KeepAlive, OneConnectionCarriesEveryRequest) {
  for (Transport t : kTransports) {
    SCOPED_TRACE(t == Transport::kTls ? "TLS" : "plain");
    const auto c = Connect(t);
    ASSERT_TRUE(c->connected());
    for (const Ask& ask : kAsks) {
      SCOPED_TRACE(ask.request.substr(0, ask.request.find("\r\n")));
      c->Send(WithToken(ask.request, HostOver(t).token()));
      bool closed = false;
      const std::string answer = c->ReadAnswer(seconds(10), &closed);
      EXPECT_EQ(raw::StatusOf(answer), ask.status) << answer.substr(0, 300);
      EXPECT_EQ(HeaderOf(answer, "Connection"), "") << answer.substr(0, 300);
      ASSERT_FALSE(closed) << "the connection was closed after this answer";
    }
    EXPECT_FALSE(c->WaitClosed(milliseconds(300))) << "closed while idle";
  }
}

// Several requests sent at once are answered in order on the connection.
TEST_F(KeepAlive, PipelinedGetsShareTheConnection) {
  for (Transport t : kTransports) {
    SCOPED_TRACE(t == Transport::kTls ? "TLS" : "plain");
    const auto c = Connect(t);
    ASSERT_TRUE(c->connected());
    std::string all;
    for (const Ask& ask : kAsks) all += WithToken(ask.request, HostOver(t).token());
    c->Send(all);
    std::string in;
    for (const Ask& ask : kAsks) {
      std::string answer = TakeAnswer(&in);
      while (answer.empty()) {
        bool closed = false;
        const std::string more = c->ReadAnswer(seconds(10), &closed);
        ASSERT_FALSE(closed || more.empty()) << "answers so far end with: " << in.substr(0, 300);
        in += more;
        answer = TakeAnswer(&in);
      }
      EXPECT_EQ(raw::StatusOf(answer), ask.status) << answer.substr(0, 300);
      EXPECT_EQ(HeaderOf(answer, "Connection"), "") << answer.substr(0, 300);
    }
  }
}

struct Ending {
  const char* name;
  std::string request;
  const char* connection;  // the answer's Connection header
  bool kept;
};

// The client decides: HTTP/1.1 keeps unless it says close; HTTP/1.0 closes
// unless it asks to keep.
const Ending kEndings[] = {
    {"Http11Close", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
     "close", false},
    {"Http10", "GET /healthz HTTP/1.0\r\n\r\n", "close", false},
    {"Http10KeepAlive", "GET /healthz HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "Keep-Alive",
     true},
    {"Http10PageFileKeepAlive", "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "Keep-Alive",
     true},
};

TEST_F(KeepAlive, ClientChoosesTheEnd) {
  for (Transport t : kTransports) {
    SCOPED_TRACE(t == Transport::kTls ? "TLS" : "plain");
    for (const Ending& e : kEndings) {
      SCOPED_TRACE(e.name);
      const auto c = Connect(t);
      ASSERT_TRUE(c->connected());
      for (int i = 0; i < (e.kept ? 3 : 1); ++i) {
        c->Send(e.request);
        bool closed = false;
        const std::string answer = c->ReadAnswer(seconds(10), &closed);
        EXPECT_EQ(raw::StatusOf(answer), 200) << answer.substr(0, 300);
        EXPECT_EQ(HeaderOf(answer, "Connection"), e.connection) << answer.substr(0, 300);
        ASSERT_EQ(closed, false) << "closed before the answer was whole";
      }
      if (e.kept) {
        EXPECT_FALSE(c->WaitClosed(milliseconds(300)));
      } else {
        EXPECT_TRUE(c->WaitClosed(seconds(10)));
      }
    }
  }
}

}  // namespace
}  // namespace kova::test
