#include "HttpServer.h"

#include <httplib.h>
#include <json/writer.h>
#include <sys/socket.h>

#include <atomic>
#include <exception>

#include "BodyParser.h"
#include "HeadLimitedServer.h"
#include "MemoryReturn.h"
#include "RequestGate.h"
#include "StaticFiles.h"
#include "kova/common/LogLine.h"

namespace kova::host {

namespace {

// Far above cpp-httplib's default of 5, so clients keep their connection.
constexpr size_t kKeepAliveRequests = 10000;
// A request line and headers far beyond what any client of ours sends.
constexpr size_t kMaxHeadBytes = 64 * 1024;
// Time to send one whole request, head and body (1 MiB at most).
constexpr int kMaxRequestReadMs = 10000;

RequestHead HeadOf(const httplib::Request& req) {
  RequestHead head;
  head.method = req.method;
  head.path = req.path;
  head.authorization = req.get_header_value("Authorization");
  if (req.has_header("Content-Length")) {
    const std::string text = req.get_header_value("Content-Length");
    uint64_t v = 0;
    bool ok = !text.empty() && text.size() <= 19;
    for (char c : text) {
      ok = ok && c >= '0' && c <= '9';
      if (ok) v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    head.has_length = ok;
    head.content_length = v;
  }
  return head;
}

const char* DefaultMessage(int status) {
  switch (status) {
    case 400: return "bad request";
    case 401: return "missing or wrong bearer token";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 413: return "body over 1 MiB";
    case 414: return "request line too long";
    case 500: return "internal error";
    default: return "request refused";
  }
}

}  // namespace

struct HttpServer::Impl {
  Impl(const Router& r, ServerSettings s) : router(r), settings(std::move(s)) {
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
  }

  void Send(httplib::Response& res, int status, const Json::Value& body) const {
    res.status = status;
    AddSecurityHeaders(res);
    res.set_content(WriteAnswer(body), "application/json");
  }

  // JsonCpp writes members in name order; an answer reads better, and as
  // documented, with "success" first: {"success": ..., "data"/"error": ...}.
  std::string WriteAnswer(const Json::Value& body) const {
    if (!body.isObject() || !body.isMember("success")) return Json::writeString(writer, body);
    std::string out = "{\"success\":" + Json::writeString(writer, body["success"]);
    for (const std::string& key : body.getMemberNames()) {
      if (key == "success") continue;
      out += "," + Json::writeString(writer, Json::Value(key)) + ":" +
             Json::writeString(writer, body[key]);
    }
    return out + "}";
  }

  // A request carries a body only with Content-Length or Transfer-Encoding;
  // without either there is nothing to read (reading would wait for the
  // client to hang up).
  static bool HasBody(const httplib::Request& req) {
    return req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
  }

  // Reads what is left of a body nobody needs, so the connection stays usable.
  static void Drain(const httplib::Request& req, const httplib::ContentReader* reader) {
    if (reader == nullptr || !HasBody(req)) return;
    size_t received = 0;
    (*reader)([&](const char*, size_t n) {
      received += n;
      return received <= kMaxBodyBytes;
    });
  }

  void Serve(const httplib::Request& req, httplib::Response& res,
             const httplib::ContentReader* reader) const {
    if (req.path == "/healthz") {
      Drain(req, reader);
      if (req.method == "GET" || req.method == "HEAD") {
        Json::Value ok(Json::objectValue);
        ok["ok"] = true;
        Send(res, 200, ok);
      } else {
        Send(res, 405, RefusalBody(DefaultMessage(405)));
      }
      return;
    }
    if (ServeStaticFile(req.method, req.path, res)) {
      Drain(req, reader);
      return;
    }
    if (!IsApiPath(req.path)) {
      Drain(req, reader);
      Send(res, 404, RefusalBody("no such path"));
      return;
    }
    // The head is judged before any of the body is kept: a refused request
    // never makes the host hold its body.
    const Verdict verdict = JudgeApiHead(router, *settings.tokens->Current(), HeadOf(req));
    std::string body;
    bool over = false;
    bool read_ok = true;
    if (reader != nullptr && HasBody(req)) {
      size_t received = 0;
      read_ok = (*reader)([&](const char* data, size_t n) {
        received += n;
        if (received > kMaxBodyBytes) {
          over = true;
          return false;
        }
        if (verdict.status == 0) body.append(data, n);
        return true;
      });
    } else if (reader == nullptr) {
      body = req.body;
    }
    if (verdict.status != 0) {
      Send(res, verdict.status, RefusalBody(verdict.message));
      return;
    }
    if (over || body.size() > kMaxBodyBytes) {
      Send(res, 413, RefusalBody(DefaultMessage(413)));
      return;
    }
    if (!read_ok) {
      Send(res, 400, RefusalBody("could not read the body"));
      return;
    }
    const MemoryReturn memory(body.size());
    Json::Value params;
    std::string error;
    if (!ParseBody(body, &params, &error)) {
      Send(res, 400, RefusalBody(error));
      return;
    }
    const Reply reply = Router::Call(verdict.func, params, verdict.name, verdict.caller);
    Send(res, reply.status, reply.body);
  }

  // Any failure of our own stops at the request.
  void Guarded(const httplib::Request& req, httplib::Response& res,
               const httplib::ContentReader* reader) const {
    try {
      Serve(req, res, reader);
      return;
    } catch (const std::exception& e) {
      KOVA_LOG_HERE(LOG_ERR, "request failed: %s", e.what());
    } catch (...) {
      KOVA_LOG_HERE(LOG_ERR, "request failed");
    }
    res.status = 500;
    res.set_content("{\"success\":false,\"error\":{\"message\":\"internal error\"}}",
                    "application/json");
  }

  // Answers cpp-httplib made itself (a body it refused to read, a request
  // line it could not parse) get our body; for /api/ paths a refusal that
  // ranks before them is sent instead.
  void FillError(const httplib::Request& req, httplib::Response& res) const {
    if (!res.body.empty()) return;
    try {
      if (IsApiPath(req.path)) {
        const Verdict v = JudgeApiHead(router, *settings.tokens->Current(), HeadOf(req));
        if (v.status == 401 || v.status == 405 || v.status == 404) {
          Send(res, v.status, RefusalBody(v.message));
          return;
        }
      }
      Send(res, res.status, RefusalBody(DefaultMessage(res.status)));
    } catch (...) {
      res.set_content("{\"success\":false,\"error\":{\"message\":\"internal error\"}}",
                      "application/json");
    }
  }

  const Router& router;
  const ServerSettings settings;
  Json::StreamWriterBuilder writer;
  HeadLimitedServer server{kMaxHeadBytes, kMaxRequestReadMs};
  std::atomic<bool> stop_requested{false};
  int port = 0;
};

HttpServer::HttpServer(const Router& router, ServerSettings settings)
    : impl_(std::make_unique<Impl>(router, std::move(settings))) {
  Impl* impl = impl_.get();
  httplib::Server& s = impl->server;
  const size_t threads = static_cast<size_t>(impl->settings.threads > 0 ? impl->settings.threads : 1);
  s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  s.set_keep_alive_max_count(kKeepAliveRequests);
  s.set_tcp_nodelay(true);
  s.set_read_timeout(impl->settings.io_timeout_s, 0);
  s.set_write_timeout(impl->settings.io_timeout_s, 0);
  s.set_payload_max_length(kMaxBodyBytes);
  // SO_REUSEADDR only: cpp-httplib's default also sets SO_REUSEPORT, which
  // would let a second process bind the same port and take our requests.
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  auto plain = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->Guarded(req, res, nullptr);
  };
  auto reading = [impl](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) {
    impl->Guarded(req, res, &reader);
  };
  const std::string any = ".*";
  s.Get(any, plain);
  s.Options(any, plain);
  s.Post(any, plain);
  s.Post(any, httplib::Server::HandlerWithContentReader(reading));
  s.Put(any, plain);
  s.Put(any, httplib::Server::HandlerWithContentReader(reading));
  s.Patch(any, plain);
  s.Patch(any, httplib::Server::HandlerWithContentReader(reading));
  s.Delete(any, plain);
  s.Delete(any, httplib::Server::HandlerWithContentReader(reading));
  s.set_error_handler([impl](const httplib::Request& req, httplib::Response& res) {
    impl->FillError(req, res);
  });
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    KOVA_LOG_HERE(LOG_ERR, "request failed with an exception");
    res.status = 500;
    res.set_content("{\"success\":false,\"error\":{\"message\":\"internal error\"}}",
                    "application/json");
  });
}

HttpServer::~HttpServer() = default;

bool HttpServer::Bind(const std::string& host, int port, std::string* error) {
  if (port == 0) {
    impl_->port = impl_->server.bind_to_any_port(host);
    if (impl_->port > 0) return true;
  } else if (impl_->server.bind_to_port(host, port)) {
    impl_->port = port;
    return true;
  }
  *error = "cannot listen on " + host + ":" + std::to_string(port) +
           " (port taken or address not available)";
  return false;
}

int HttpServer::port() const { return impl_->port; }

bool HttpServer::Run() {
  if (impl_->stop_requested.load()) return true;
  return impl_->server.listen_after_bind();
}

void HttpServer::Stop() {
  impl_->stop_requested.store(true);
  impl_->server.stop();
}

}  // namespace kova::host
