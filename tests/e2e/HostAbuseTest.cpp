// Clients that misbehave on purpose: bodies over the limit however they are
// framed, clients that stall in the head or the body, floods of headers and
// huge lines. The host refuses or cuts them off, never crashes, and keeps
// serving everyone else meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Host.h"
#include "RawSocket.h"
#include "SharedHost.h"
#include "TempStore.h"

namespace kova::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kListPath = "/api/KOVA.Core.Group.ValidLocalAdmin/1/list";
constexpr size_t kMiB = size_t{1} << 20;
// The host cuts a connection off after 5 s without progress.
constexpr auto kCutOffWithin = seconds(15);

class HostAbuse : public SharedHostTest<HostAbuse> {
 protected:
  // The host still answers a real request, at once.
  static void StillServes() {
    const auto start = std::chrono::steady_clock::now();
    HttpAnswer a = host_->Raw("POST", kListPath, "{}", host_->token());
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(3));
  }
  std::string Head(const std::string& extra) const {
    return std::string("POST ") + kListPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           "Authorization: Bearer " + host_->token() + "\r\n" + extra;
  }
};

struct OversizeCase {
  const char* name;
  std::string head;  // after the Authorization line, up to the blank line
  std::string body;
};

class OversizedBody : public HostAbuse, public ::testing::WithParamInterface<OversizeCase> {};

TEST_P(OversizedBody, IsRefusedWith413) {
  raw::Connection c(host_->port());
  ASSERT_TRUE(c.connected());
  c.Send(Head(GetParam().head) + "\r\n" + GetParam().body);
  bool closed = false;
  const std::string answer = c.ReadAnswer(seconds(20), &closed);
  EXPECT_EQ(raw::StatusOf(answer), 413) << answer.substr(0, 300);
  StillServes();
}

// A chunked body of `total` bytes of JSON-ish text in 64 KiB chunks.
std::string Chunked(size_t total) {
  std::string out;
  const std::string chunk(64 * 1024, ' ');
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
  for (size_t done = 0; done < total; done += chunk.size()) out += size_line + chunk + "\r\n";
  return out + "0\r\n\r\n";
}

INSTANTIATE_TEST_SUITE_P(Framings, OversizedBody, ::testing::Values(
    OversizeCase{"LengthOverLimitNoBody", "Content-Length: " + std::to_string(kMiB + 1) + "\r\n", ""},
    OversizeCase{"HugeLength", "Content-Length: 1000000000000000\r\n", "{}"},
    OversizeCase{"ChunkedOverLimit", "Transfer-Encoding: chunked\r\n", Chunked(2 * kMiB)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostAbuse, StalledClientsAreCutOffWhileOthersAreServed) {
  // One stalls inside its head, one inside its body, one before sending
  // anything at all.
  raw::Connection in_head(host_->port()), in_body(host_->port()), silent(host_->port());
  ASSERT_TRUE(in_head.connected() && in_body.connected() && silent.connected());
  in_head.Send("POST " + std::string(kListPath) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthor");
  in_body.Send(Head("Content-Length: 100\r\n") + "\r\n{\"name\": ");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) StillServes();
  EXPECT_TRUE(in_head.WaitClosed(kCutOffWithin));
  EXPECT_TRUE(in_body.WaitClosed(kCutOffWithin));
  EXPECT_TRUE(silent.WaitClosed(kCutOffWithin));
  EXPECT_LT(std::chrono::steady_clock::now() - start, kCutOffWithin);
  StillServes();
}

struct FloodCase {
  const char* name;
  std::string request;
};

class HeaderFlood : public HostAbuse, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(HeaderFlood, IsRefusedWithoutHarm) {
  raw::Connection c(host_->port());
  ASSERT_TRUE(c.connected());
  std::string request = GetParam().request;
  const std::string marker = "TOKEN";
  const size_t at = request.find(marker);
  if (at != std::string::npos) request.replace(at, marker.size(), host_->token());
  c.Send(request);
  bool closed = false;
  const std::string answer = c.ReadAnswer(seconds(20), &closed);
  // Refused with a 4xx, or the connection dropped; never served, never a 5xx.
  const int status = raw::StatusOf(answer);
  EXPECT_TRUE((status >= 400 && status < 500) || (status == 0 && closed))
      << status << " " << answer.substr(0, 300);
  StillServes();
}

std::string ManyHeaders(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "X-Flood-" + std::to_string(i) + ": v\r\n";
  return out;
}

const std::string kAuth = "Authorization: Bearer TOKEN\r\n";

INSTANTIATE_TEST_SUITE_P(Floods, HeaderFlood, ::testing::Values(
    FloodCase{"TenThousandHeaders", std::string("POST ") + kListPath + " HTTP/1.1\r\n" + kAuth +
                                        ManyHeaders(10000) + "Content-Length: 2\r\n\r\n{}"},
    FloodCase{"HugeHeaderLine", std::string("POST ") + kListPath + " HTTP/1.1\r\n" + kAuth +
                                    "X-Huge: " + std::string(kMiB, 'h') +
                                    "\r\nContent-Length: 2\r\n\r\n{}"},
    FloodCase{"HugeRequestLine", "POST " + std::string(kListPath) + "?" + std::string(kMiB, 'q') +
                                     " HTTP/1.1\r\n" + kAuth + "Content-Length: 2\r\n\r\n{}"},
    FloodCase{"HugeAuthorization", std::string("POST ") + kListPath + " HTTP/1.1\r\n" +
                                       "Authorization: Bearer " + std::string(256 * 1024, 'a') +
                                       "\r\nContent-Length: 2\r\n\r\n{}"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kova::test
