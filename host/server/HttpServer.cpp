#include "HttpServer.h"

#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "AccessLog.h"
#include "AnswerWriter.h"
#include "BodyParser.h"
#include "ConnectionCounts.h"
#include "ConnectionWatch.h"
#include "EventLoop.h"
#include "HostNames.h"
#include "ListenSocket.h"
#include "MemoryReturn.h"
#include "MhdHandles.h"
#include "RequestFraming.h"
#include "RequestGate.h"
#include "StaticFiles.h"
#include "TlsCredentials.h"
#include "WorkerPool.h"
#include "kova/common/LogLine.h"

namespace kova::host {

namespace {

// Event threads, each with its own epoll loop over its share of the
// connections.
constexpr unsigned kMaxEventThreads = 4;
// How long a stopping server waits for the answers in progress.
constexpr auto kDrainLimit = std::chrono::seconds(30);
// A chunked body over the limit is thrown away up to this size; past it the
// connection is closed without an answer.
constexpr size_t kMaxDiscardBytes = 16 * kMaxBodyBytes;
constexpr const char* kInternalError = "{\"success\":false,\"error\":{\"message\":\"internal error\"}}";


using Phase = ConnectionWatch::Phase;
using Link = ConnectionWatch::Link;

// One request, from its head to the end of its answer.
struct Exchange {
  Link* link = nullptr;
  Verdict verdict;
  std::string body;
  size_t body_bytes = 0;  // the body's size, once it is parsed and gone
  size_t over_by = 0;  // bytes of a body over the limit, thrown away
  bool unread = false;  // a body follows the head
  // Set from the head alone, or by the worker before it resumes the
  // connection; sent at the request's end.
  std::optional<Answer> answer;
  std::atomic<bool> answered{false};
  // For the access log.
  int64_t start_us = 0;
  std::string method;
  std::string path;
  int status = 0;
  size_t bytes = 0;
};

int64_t NowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// "address:port" of the connection's peer ("[v6]:port").
std::string ClientOf(MHD_Connection* c) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return "-";
  const sockaddr* addr = info->client_addr;
  const socklen_t len = addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  char host[NI_MAXHOST], port[NI_MAXSERV];
  if (getnameinfo(addr, len, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "-";
  return addr->sa_family == AF_INET6 ? "[" + std::string(host) + "]:" + port
                                     : std::string(host) + ":" + port;
}

// The library's end of every connection is a local socket (EventLoop.h),
// where TCP options do not apply; the library says so at every answer.
constexpr const char* kLocalSocketNoise[] = {
    "Setting %s option to %s state failed",
    "Failed to push the data from buffers to the network",
};

void LogLibrary(void*, const char* format, va_list args) {
  for (const char* noise : kLocalSocketNoise) {
    if (std::strncmp(format, noise, std::strlen(noise)) == 0) return;
  }
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  KOVA_LOG_HERE(LOG_DEBUG, "libmicrohttpd: %s", line);
}

MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* name, const char* value) {
  auto* headers = static_cast<std::vector<HeaderField>*>(cls);
  headers->push_back({name != nullptr ? name : "", value != nullptr ? value : ""});
  return MHD_YES;
}

}  // namespace

struct HttpServer::Impl {
  Impl(const Router& r, ServerSettings s) : router(r), settings(std::move(s)) {}

  ~Impl() {
    // Loops hand connections to each other: all stop before any goes.
    StopLoops();
    // The key stays in memory no longer than the server.
    std::fill(settings.tls_key.begin(), settings.tls_key.end(), '\0');
  }

  Link* LinkOf(MHD_Connection* c) const {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info == nullptr ? nullptr : static_cast<Link*>(info->socket_context);
  }

  MHD_Result Send(MHD_Connection* c, Exchange* ex, const Answer& answer) {
    ResponsePtr response = MakeResponse(answer);
    if (!response) return MHD_NO;
    watch->Move(ex->link, Phase::kAnswering);
    ex->status = answer.status;
    ex->bytes = answer.file != nullptr ? answer.file->size : answer.json.size();
    const MHD_Result queued =
        MHD_queue_response(c, static_cast<unsigned int>(answer.status), response.get());
    if (queued == MHD_YES) {
      if (EventLoop* loop = LoopOf(c)) loop->Answered(c);
    }
    return queued;
  }

  // The head is in: judge it. An answer that closes the connection goes at
  // once, its body unread; any other waits for the request's end (Handle),
  // since the library closes every connection answered before that, even
  // one whose request has no body.
  MHD_Result Begin(MHD_Connection* c, const char* url, const char* method, const char* version,
                   Exchange* ex) {
    std::optional<Answer> answer = Judge(c, url, method, version, ex);
    if (!answer) {
      if (ex->unread) watch->Move(ex->link, Phase::kBody);
      return MHD_YES;  // an API call, made once its body is in (Finish)
    }
    // A refusal leaves the body unread: the connection is closed after it,
    // never read on.
    if (answer->close || ex->unread) {
      answer->close = true;
      return Send(c, ex, *answer);
    }
    ex->answer = std::move(answer);
    ex->answered.store(true, std::memory_order_relaxed);
    return MHD_YES;
  }

  // What needs no module is answered from the head alone; null for an API
  // call, whose verdict is kept in `ex`.
  std::optional<Answer> Judge(MHD_Connection* c, const char* url, const char* method,
                              const char* version, Exchange* ex) {
    std::vector<HeaderField> headers;
    MHD_get_connection_values(c, MHD_HEADER_KIND, CollectHeader, &headers);
    const Framing framing = JudgeFraming(method, version, headers);
    if (framing.refusal != nullptr) {
      Answer a = RefusalAnswer(400, framing.refusal);
      a.close = true;
      return a;
    }
    ex->unread = framing.has_body();
    if (framing.has_host && !host_names->Allows(framing.host)) {
      return RefusalAnswer(421, "unknown Host");
    }
    const std::string_view path(url);
    const std::string_view verb(method);
    const bool readable = verb == "GET" || verb == "HEAD";
    if (path == "/healthz") {
      return readable ? JsonAnswer(200, "{\"ok\":true}") : RefusalAnswer(405, "method not allowed");
    }
    if (const WebAsset* file = FindStaticFile(path)) {
      Answer a = readable ? FileAnswer(*file) : RefusalAnswer(405, "method not allowed");
      if (!readable) a.allow = "GET, HEAD";
      return a;
    }
    RequestHead head;
    head.method = method;
    head.path = url;
    head.authorization = std::string(framing.authorization);
    head.has_length = !framing.chunked;
    head.content_length = framing.content_length;
    if (!IsApiPath(head.path)) return RefusalAnswer(404, "no such path");
    ex->verdict = JudgeApiHead(router, *settings.tokens->Current(), head);
    if (ex->verdict.status != 0) return RefusalAnswer(ex->verdict.status, ex->verdict.message);
    return std::nullopt;
  }

  // The library takes no answer in the middle of a body: a chunked body over
  // the limit is read off to its end and thrown away, then refused.
  MHD_Result Receive(Exchange* ex, const char* data, size_t size) {
    if (ex->over_by > 0 || size > kMaxBodyBytes - ex->body.size()) {
      std::string().swap(ex->body);
      ex->over_by += size;
      return ex->over_by <= kMaxDiscardBytes ? MHD_YES : MHD_NO;
    }
    ex->body.append(data, size);
    return MHD_YES;
  }

  // The body is in: check it, then hand the call to a worker.
  MHD_Result Finish(MHD_Connection* c, Exchange* ex) {
    if (ex->over_by > 0) {
      Answer a = RefusalAnswer(413, "body over 1 MiB");
      a.close = true;
      return Send(c, ex, a);
    }
    Json::Value params;
    std::string error;
    const bool parsed = ParseBody(ex->body, &params, &error);
    ex->body_bytes = ex->body.size();
    std::string().swap(ex->body);
    if (!parsed) return Send(c, ex, RefusalAnswer(400, error));
    watch->Move(ex->link, Phase::kWorking);
    MHD_suspend_connection(c);
    pool->Submit([this, c, ex, params = std::move(params)]() mutable {
      Work(c, ex, std::move(params));
    });
    return MHD_YES;
  }

  // On a worker: the module's call; the event thread sends the answer once
  // the connection is resumed.
  void Work(MHD_Connection* c, Exchange* ex, Json::Value params) {
    try {
      const MemoryReturn memory(ex->body_bytes);
      Reply reply = Router::Call(ex->verdict.func, std::move(params), ex->verdict.name,
                                 ex->verdict.caller);
      ex->answer = JsonAnswer(reply.status, std::move(reply.body));
    } catch (const std::exception& e) {
      KOVA_LOG_HERE(LOG_ERR, "request failed: %s", e.what());
      ex->answer = JsonAnswer(500, kInternalError);
    }
    // Once resumed, the connection may be answered and gone at once: its
    // loop is found before.
    EventLoop* loop = LoopOf(c);
    ex->answered.store(true, std::memory_order_release);
    MHD_resume_connection(c);
    if (loop != nullptr) loop->Wake();
  }

  EventLoop* LoopOf(MHD_Connection* c) const {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_DAEMON);
    if (info == nullptr) return nullptr;
    for (const auto& loop : loops) {
      if (loop->daemon() == info->daemon) return loop.get();
    }
    return nullptr;
  }

  MHD_Result Handle(MHD_Connection* c, const char* url, const char* method, const char* version,
                    const char* upload, size_t* upload_size, void** con_cls) {
    auto* ex = static_cast<Exchange*>(*con_cls);
    if (ex == nullptr) {
      auto owned = std::make_unique<Exchange>();
      owned->link = LinkOf(c);
      ex = owned.get();
      if (settings.access_log) {
        ex->start_us = NowUs();
        ex->method = method;
        ex->path = url;
      }
      *con_cls = owned.release();  // back in OnCompleted
      return Begin(c, url, method, version, ex);
    }
    if (ex->answered.load(std::memory_order_acquire)) return Send(c, ex, *ex->answer);
    if (*upload_size > 0) {
      const size_t size = std::exchange(*upload_size, 0);
      return Receive(ex, upload, size);
    }
    return Finish(c, ex);
  }

  static MHD_Result OnRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                              const char* version, const char* upload, size_t* upload_size,
                              void** con_cls) {
    auto* self = static_cast<Impl*>(cls);
    // Any failure of our own stops at the request.
    try {
      return self->Handle(c, url, method, version, upload, upload_size, con_cls);
    } catch (const std::exception& e) {
      KOVA_LOG_HERE(LOG_ERR, "request failed: %s", e.what());
    } catch (...) {
      KOVA_LOG_HERE(LOG_ERR, "request failed: unknown exception");
    }
    return MHD_NO;  // closes the connection
  }

  static void OnCompleted(void* cls, MHD_Connection* c, void** con_cls,
                          MHD_RequestTerminationCode) {
    std::unique_ptr<Exchange> ex(static_cast<Exchange*>(*con_cls));
    *con_cls = nullptr;
    if (!ex) return;
    auto* self = static_cast<Impl*>(cls);
    self->watch->Move(ex->link, Phase::kWaiting);
    if (self->settings.access_log) {
      AccessRecord r;
      r.time_ms = ex->start_us / 1000;
      r.duration_us = NowUs() - ex->start_us;
      r.client = ClientOf(c);
      r.method = ex->method;
      r.path = ex->path;
      r.status = ex->status;
      r.bytes = ex->bytes;
      WriteAccessLine(r);
    }
  }

  static void OnConnection(void* cls, MHD_Connection* c, void** socket_context,
                           MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
      *socket_context = self->watch->Add(info != nullptr ? info->connect_fd : -1);
      return;
    }
    self->watch->Remove(static_cast<Link*>(*socket_context));
    *socket_context = nullptr;
  }

  // One daemon for one event loop: no listening socket and no thread of
  // its own, fed the relays' inner ends.
  DaemonPtr MakeDaemon() {
    // TLS is ended by the event loops: the daemon reads plaintext only.
    const unsigned int flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG |
                               MHD_USE_NO_LISTEN_SOCKET;
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&LogLibrary), nullptr},
        // The limits are kept where connections are accepted (ConnectionCounts);
        // this one is never reached before them.
        {MHD_OPTION_CONNECTION_LIMIT, 2 * settings.max_connections + 64, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, settings.idle_timeout_s, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(kConnectionMemoryBytes), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&OnCompleted), this},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&OnConnection), this},
        // Host and every other rule are judged by RequestFraming, in one place.
        {MHD_OPTION_STRICT_FOR_CLIENT, 0, nullptr},
    };
    options.push_back({MHD_OPTION_END, 0, nullptr});
    return DaemonPtr(MHD_start_daemon(flags, 0, nullptr, nullptr, &OnRequest, this,
                                      MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END));
  }

  bool Start(ListenSocket socket, std::string* error) {
    if (!settings.tls_cert.empty()) {
      tls = TlsCredentials::Load(settings.tls_cert, settings.tls_key, error);
      // GnuTLS keeps its own copy: ours goes at once.
      std::fill(settings.tls_key.begin(), settings.tls_key.end(), '\0');
      if (!tls) return false;
    }
    listener = std::move(socket.fd);
    for (unsigned i = 0; i < EventThreads(); ++i) {
      DaemonPtr daemon = MakeDaemon();
      if (!daemon) {
        *error = "cannot serve HTTP";
        loops.clear();
        return false;
      }
      loops.push_back(std::make_unique<EventLoop>(listener.get(), std::move(daemon), counts.get(), tls.get()));
    }
    std::vector<EventLoop*> ring;
    for (const auto& loop : loops) ring.push_back(loop.get());
    for (const auto& loop : loops) {
      if (!loop->Start(ring)) {
        *error = "cannot start an event thread";
        StopLoops();
        loops.clear();
        return false;
      }
    }
    port = socket.port;
    loopback = socket.loopback;
    return true;
  }

  void StopLoops() {
    for (const auto& loop : loops) loop->Stop();
  }

  static unsigned EventThreads() {
    return std::clamp(std::thread::hardware_concurrency() / 2, 1u, kMaxEventThreads);
  }

  const Router& router;
  ServerSettings settings;
  std::unique_ptr<HostNames> host_names;
  std::mutex stop_mutex;
  std::condition_variable stop_signal;
  bool stop_requested = false;
  int port = 0;
  bool loopback = true;
  // Destroyed in this order: the workers end before the daemons they resume,
  // the loops and their daemons (which tell of every close) before the
  // listening socket, the TLS credentials, the counts and the watch.
  std::unique_ptr<ConnectionWatch> watch;
  std::unique_ptr<ConnectionCounts> counts;
  std::unique_ptr<TlsCredentials> tls;
  Descriptor listener;
  std::vector<std::unique_ptr<EventLoop>> loops;
  std::unique_ptr<WorkerPool> pool;
};

HttpServer::HttpServer(const Router& router, ServerSettings settings)
    : impl_(std::make_unique<Impl>(router, std::move(settings))) {}

HttpServer::~HttpServer() = default;

std::string HttpLibraryVersion() {
  const char* version = MHD_get_version();
  return std::string("GNU libmicrohttpd ") + (version != nullptr ? version : "?");
}

bool HttpServer::Bind(const std::string& host, int port, std::string* error) {
  ListenSocket socket;
  const bool loopback_only = impl_->settings.tls_cert.empty() && !impl_->settings.insecure_listen;
  if (!OpenListenSocket(host, port, loopback_only, &socket, error)) return false;
  impl_->host_names = std::make_unique<HostNames>(host, impl_->settings.allowed_hosts);
  impl_->pool = std::make_unique<WorkerPool>(impl_->settings.threads);
  impl_->watch = std::make_unique<ConnectionWatch>();
  impl_->counts = std::make_unique<ConnectionCounts>(
      static_cast<size_t>(impl_->settings.max_connections),
      static_cast<size_t>(impl_->settings.max_per_address));
  return impl_->Start(std::move(socket), error);
}

int HttpServer::port() const { return impl_->port; }

bool HttpServer::loopback() const { return impl_->loopback; }

bool HttpServer::Run() {
  Impl& s = *impl_;
  if (s.loops.empty()) return false;
  {
    std::unique_lock<std::mutex> hold(s.stop_mutex);
    s.stop_signal.wait(hold, [&s] { return s.stop_requested; });
  }
  // No new connections; the answers in progress still go out.
  for (const auto& loop : s.loops) loop->StopAccepting();
  const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
  while (s.watch->Busy() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void HttpServer::Stop() {
  {
    std::lock_guard<std::mutex> hold(impl_->stop_mutex);
    impl_->stop_requested = true;
  }
  impl_->stop_signal.notify_all();
}

}  // namespace kova::host
