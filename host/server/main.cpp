// kova-webapi-host: serves the methods of web API modules over HTTP.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <syslog.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DirectoryRefresher.h"
#include "EventsRoute.h"
#include "HttpServer.h"
#include "ModuleLoader.h"
#include "Options.h"
#include "PemFiles.h"
#include "PrivateFiles.h"
#include "Router.h"
#include "ServiceNotify.h"
#include "Startup.h"
#include "Token.h"
#include "Version.h"
#include "kova/accounts/Nss.h"
#include "kova/accounts/Setup.h"
#include "kova/common/LogLine.h"
#include "kova/webapi.h"

namespace {

// A file that cannot be used leaves the tokens in force as they were.
void ReloadTokens(const std::string& path, kova::host::TokenKeeper* keeper) {
  kova::host::TokenSet next;
  std::string error;
  if (!kova::host::LoadOrCreateTokens(path, &next, &error)) {
    KOVA_LOG_HERE(LOG_ERR, "token file not reloaded, old tokens kept: %s", error.c_str());
    std::fprintf(stderr, "kova-webapi-host: token file not reloaded, old tokens kept: %s\n",
                 error.c_str());
    return;
  }
  const size_t count = next.size();
  keeper->Replace(std::move(next));
  KOVA_LOG_HERE(LOG_INFO, "token file reloaded: %zu tokens", count);
}

int StartupError(const std::string& line) {
  std::fprintf(stderr, "kova-webapi-host: %s\n", line.c_str());
  return 1;
}

// Every open connection takes three descriptors (the client's socket and a
// local pair to the HTTP library): let the host have as many as it may.
void RaiseDescriptorLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Termination signals are taken by one waiting thread, never by a worker in
  // the middle of a request; block them before any thread starts.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGHUP);  // reread the token file
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the host

  kova::host::HostOptions options;
  std::string error;
  if (!kova::host::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    std::fprintf(stderr, "kova-webapi-host: %s\n%s\n", error.c_str(), kova::host::kUsage);
    return 2;
  }
  if (options.help || options.version) {
    const std::string text = options.help ? kova::host::HelpText() : kova::host::VersionText();
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (options.modules.empty()) options.modules.push_back(kova::host::DefaultModulePath());
  openlog("kova-webapi-host", LOG_PID, LOG_DAEMON);
  if (!kova::host::CheckPrivatePaths(options.root, options.store, options.token_file, &error)) {
    std::fprintf(stderr, "kova-webapi-host: %s\n", error.c_str());
    return 2;
  }

  if (int status = kova::host::OpenStore(options, &error)) {
    std::fprintf(stderr, "kova-webapi-host: %s\n", error.c_str());
    return status;
  }
  kova::accounts::ExportNss(nullptr, nullptr);  // the machine sees the store's groups from the start
  kova::host::TokenSet first_tokens;
  if (!kova::host::LoadOrCreateTokens(options.token_file, &first_tokens, &error)) {
    return StartupError(error);
  }
  auto tokens = std::make_shared<kova::host::TokenKeeper>(std::move(first_tokens));
  ServerFormHandler::SetLockWait(options.lock_wait_ms);
  kova::host::DirectoryRefresher directory_refresher;

  kova::host::Router router;
  std::vector<kova::host::ModuleHandle> modules;
  for (const std::string& path : options.modules) {
    kova::host::ModuleHandle module = kova::host::LoadModule(path, &router, &error);
    if (!module) return StartupError(error);
    modules.push_back(std::move(module));
  }
  if (!router.AddTable(kova::host::EventsTable(), &error)) return StartupError(error);

  kova::host::ServerSettings settings;
  settings.tokens = tokens;
  settings.threads = options.threads;
  settings.access_log = options.access_log;
  settings.max_connections = options.max_connections;
  settings.max_per_address = options.max_per_address;
  settings.allowed_hosts = options.allowed_hosts;
  settings.insecure_listen = options.insecure_listen;
  if (!options.tls_cert.empty() &&
      !kova::host::ReadTlsFiles(options.tls_cert, options.tls_key, &settings.tls_cert,
                                &settings.tls_key, &error)) {
    return StartupError(error);
  }
  RaiseDescriptorLimit();
  kova::host::HttpServer server(router, std::move(settings));
  if (!server.Bind(options.listen_host, options.listen_port, &error)) {
    return StartupError(error);
  }
  if (!server.loopback() && options.tls_cert.empty()) {
    std::fprintf(stderr, "kova-webapi-host: warning: serving plain HTTP on %s, which is not "
                 "loopback: the token and every answer cross the network in the clear\n",
                 options.listen_host.c_str());
    KOVA_LOG_HERE(LOG_WARNING, "serving plain HTTP on %s, which is not loopback",
                  options.listen_host.c_str());
  }

  std::atomic<bool> finished{false};
  std::atomic<int> stop_signal{0};
  std::thread waiter([&] {
    int signal_number = 0;
    while (sigwait(&stop_signals, &signal_number) == 0 && signal_number == SIGHUP) {
      sd_notify(0, "RELOADING=1");
      ReloadTokens(options.token_file, tokens.get());
      sd_notify(0, "READY=1");
    }
    if (!finished.load()) {
      stop_signal.store(signal_number);
      sd_notify(0, "STOPPING=1");
    }
    // Run may not have started listening yet: ask until it has returned.
    while (!finished.load()) {
      server.Stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const std::string start_line =
      kova::host::StartLine(options, router.size(), server.port(), !options.tls_cert.empty());
  KOVA_LOG_HERE(LOG_INFO, "%s", start_line.c_str());
  std::fprintf(stderr, "kova-webapi-host: %s\n", start_line.c_str());
  // The socket listens from Bind on: a client that connects now is served.
  sd_notify(0, "READY=1");
  const bool served = server.Run();
  finished.store(true);
  // Wakes the waiter when Run ended on its own.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  if (!served) return StartupError("cannot serve on " + options.listen_host);
  std::fprintf(stderr, "kova-webapi-host: stopped (%s)\n",
               stop_signal.load() != 0 ? strsignal(stop_signal.load()) : "server ended");
  return 0;
}
