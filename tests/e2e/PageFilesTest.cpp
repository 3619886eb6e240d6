// The administration page's files as the built host serves them: open
// without a token, with their Content-Type and security headers, byte for byte
// the files of web/, and nothing outside that fixed set.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Host.h"

namespace kova::test {
namespace {

std::string SourceFile(const std::string& relative) {
  std::ifstream in(std::string(KOVA_SOURCE_DIR) + "/web/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void ExpectSecurityHeaders(const httplib::Response& res) {
  const std::string csp = res.get_header_value("Content-Security-Policy");
  EXPECT_NE(csp.find("default-src 'self'"), std::string::npos) << csp;
  EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << csp;
  EXPECT_NE(csp.find("base-uri 'none'"), std::string::npos) << csp;
  EXPECT_NE(csp.find("form-action 'self'"), std::string::npos) << csp;
  EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos) << csp;
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos) << csp;
  EXPECT_EQ(res.get_header_value("X-Content-Type-Options"), "nosniff");
}

class PageFiles : public ::testing::Test {
 protected:
  TempStore store_;
  Host host_{store_};
  httplib::Client client_{"127.0.0.1", host_.port()};
};

struct PageFile {
  const char* path;
  const char* file;  // under web/
  const char* type;
};

TEST_F(PageFiles, ServedWithoutTokenWithTypeAndHeaders) {
  const PageFile files[] = {
      {"/", "index.html", "text/html; charset=utf-8"},
      {"/app.css", "app.css", "text/css; charset=utf-8"},
      {"/js/main.js", "js/main.js", "text/javascript; charset=utf-8"},
      {"/js/api.js", "js/api.js", "text/javascript; charset=utf-8"},
      {"/openapi.json", "openapi.json", "application/json"},
  };
  for (const PageFile& f : files) {
    SCOPED_TRACE(f.path);
    auto res = client_.Get(f.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), f.type);
    ExpectSecurityHeaders(*res);
    EXPECT_EQ(res->body, SourceFile(f.file));
  }
}

TEST_F(PageFiles, HeadAnswersWithoutBody) {
  auto res = client_.Head("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(res->body.empty());
  ExpectSecurityHeaders(*res);
}

// Nothing but the listed files: no listing of a folder, no other name for a
// file, no way out of the set.
TEST_F(PageFiles, OtherPathsAreNotFound) {
  for (const char* path : {"/index.html", "/web/index.html", "/js", "/js/", "/js/../app.css",
                           "/%2e%2e/%2e%2e/etc/passwd", "/../../etc/passwd", "/app.css/",
                           "/APP.CSS", "//app.css", "/js/main.js.map", "/.git/config",
                           "/openapi.yaml"}) {
    SCOPED_TRACE(path);
    auto res = client_.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
  }
}

TEST_F(PageFiles, OnlyReadMethods) {
  for (const char* method : {"POST", "PUT", "DELETE"}) {
    SCOPED_TRACE(method);
    httplib::Request req;
    req.method = method;
    req.path = "/";
    req.body = "{}";
    req.set_header("Content-Type", "application/json");
    auto res = client_.send(req);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 405);
    ExpectSecurityHeaders(*res);
  }
}

// The API keeps asking for the token, and its answers are not sniffed either.
TEST_F(PageFiles, ApiStillNeedsTheToken) {
  auto refused = client_.Post("/api/KOVA.Core.Group/1/list", "{}", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->get_header_value("X-Content-Type-Options"), "nosniff");

  httplib::Headers auth = {{"Authorization", "Bearer " + host_.token()}};
  auto answer = client_.Post("/api/KOVA.Core.Group/1/list", auth, "{}", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
}

}  // namespace
}  // namespace kova::test
