// Fault: the host compressed answers on request. With "Accept-Encoding: br"
// each GET /openapi.json cost 48 ms of CPU instead of 0.13 ms, so 16 clients
// without a token kept all 15 cores busy:
//
//   GET /openapi.json HTTP/1.1 / Accept-Encoding: br
//
// Nothing is compressed any more: Accept-Encoding is ignored and the answer
// sent as it is.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Host.h"
#include "RawSocket.h"
#include "TempStore.h"

namespace kova::test {
namespace {

TEST(CompressedAnswers, AreNeverMade) {
  TempStore store;
  Host host(store);
  for (const char* path : {"/openapi.json", "/", "/healthz"}) {
    bool closed = false;
    raw::Connection plain(host.port());
    plain.Send(std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string whole = plain.ReadAnswer(std::chrono::seconds(10), &closed);
    ASSERT_EQ(raw::StatusOf(whole), 200) << path;
    for (const char* coding : {"br", "gzip", "deflate", "gzip, deflate, br", "*", "zstd"}) {
      SCOPED_TRACE(std::string(path) + " with " + coding);
      raw::Connection c(host.port());
      c.Send(std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: " +
             coding + "\r\n\r\n");
      const std::string answer = c.ReadAnswer(std::chrono::seconds(10), &closed);
      EXPECT_EQ(raw::StatusOf(answer), 200);
      EXPECT_EQ(answer.find("Content-Encoding"), std::string::npos) << answer.substr(0, 400);
      EXPECT_EQ(answer.substr(answer.find("\r\n\r\n")), whole.substr(whole.find("\r\n\r\n")));
    }
  }
}

}  // namespace
}  // namespace kova::test
