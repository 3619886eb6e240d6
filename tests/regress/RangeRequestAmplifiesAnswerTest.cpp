// Fault: the host applied byte ranges to every answer. A Range header of
// 2,700 ranges (8,105 bytes) on GET /openapi.json was answered with 213 MB;
// a few such requests read slowly took the host to gigabytes and, under an
// address-space limit, killed it:
//
//   GET /openapi.json HTTP/1.1 / Range: bytes=0-,0-,0-,... (2,700 times)
//
// Range is now ignored everywhere: the full answer is sent once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Host.h"
#include "RawSocket.h"
#include "TempStore.h"

namespace kova::test {
namespace {

TEST(RangeRequest, IsAnsweredOnceAndWhole) {
  TempStore store;
  Host host(store);
  std::string ranges = "bytes=0-";
  for (int i = 1; i < 2700; ++i) ranges += ",0-";
  struct Probe {
    const char* method;
    const char* path;
    bool token;
    int status;
  };
  for (const Probe& p : {Probe{"GET", "/openapi.json", false, 200}, Probe{"GET", "/", false, 200},
                         Probe{"GET", "/healthz", false, 200},
                         Probe{"POST", "/api/KOVA.Core.Group/1/list", false, 401},
                         Probe{"POST", "/api/KOVA.Core.Group/1/list", true, 200},
                         Probe{"GET", "/nope", false, 404}}) {
    SCOPED_TRACE(std::string(p.method) + " " + p.path);
    const std::string head = std::string(p.method) + " " + p.path +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                             (p.token ? "Authorization: Bearer " + host.token() + "\r\n" : "") +
                             (std::string(p.method) == "POST" ? "Content-Length: 2\r\n" : "");
    const std::string body = std::string(p.method) == "POST" ? "{}" : "";
    bool closed = false;
    raw::Connection plain(host.port());
    plain.Send(head + "\r\n" + body);
    const std::string whole = plain.ReadAnswer(std::chrono::seconds(10), &closed);
    raw::Connection ranged(host.port());
    ranged.Send(head + "Range: " + ranges + "\r\n\r\n" + body);
    const std::string answer = ranged.ReadAnswer(std::chrono::seconds(10), &closed);
    EXPECT_EQ(raw::StatusOf(answer), p.status) << answer.substr(0, 300);
    EXPECT_EQ(answer.find("multipart/byteranges"), std::string::npos);
    EXPECT_EQ(answer.find("Content-Range"), std::string::npos);
    // The same body, once (the Date line may differ).
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n")), whole.substr(whole.find("\r\n\r\n")));
  }
}

}  // namespace
}  // namespace kova::test
