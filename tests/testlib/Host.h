// The built kova-webapi-host, started on a free loopback port over a
// TempStore, with the built module and a fresh token file. Lock-failure tests
// pass a short "--lock-wait-ms"; others keep the host's default wait.
// The destructor stops it with SIGTERM and checks that it exited cleanly.
#pragma once

#include <json/value.h>
#include <signal.h>

#include <string>
#include <vector>

#include "TempStore.h"

namespace kova::test {

struct HttpAnswer {
  int status = 0;      // HTTP status; 0 when no answer came
  std::string body;
  Json::Value json;    // the parsed body (null when not JSON)
};

// The benchmarks' floor module (bench/floor/), or "" where this build did
// not make it (benchmarks off).
std::string FloorModulePath();

class Host {
 public:
  // `extra_args` are added to the command line (e.g. {"--lock-wait-ms", "200"}).
  explicit Host(const TempStore& store, std::vector<std::string> extra_args = {});
  // The same with a root of its own (its own lock files), as a second
  // appliance on the same store has.
  Host(const TempStore& store, const std::string& root, std::vector<std::string> extra_args);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  int pid() const { return pid_; }
  const std::string& token_file() const { return token_file_; }
  // What the host wrote to its standard error so far.
  std::string ErrorOutput() const;

  // POST /api/{api}/1/{method} with `params` as the body, with the token.
  // Returns the whole answer ({"success": ..., "data"/"error": ...}).
  Json::Value Call(const std::string& api, const std::string& method,
                   const Json::Value& params = Json::Value(Json::objectValue));
  // A raw request, for refusal tests: `token` "" sends no Authorization.
  HttpAnswer Raw(const std::string& http_method, const std::string& path,
                 const std::string& body, const std::string& token);

  // Kills the host at once (SIGKILL) and waits for it; the destructor then
  // does nothing. For crash tests.
  void Kill();
  // Stops the host with `signal` and waits for it; returns its exit status
  // (-1 when it did not exit normally). The destructor then does nothing.
  int Stop(int signal = SIGTERM);

 private:
  int pid_ = -1;
  int port_ = 0;
  std::string token_;
  std::string token_file_;
  std::string stderr_path_;
};

// One run of the built host that is expected to refuse to start.
struct HostRun {
  int status = -1;  // exit status, -1 when it did not exit by itself
  std::string err;  // what it wrote on standard error
};

// Runs the built host with `args` until it exits (at most 10 s, then it is
// killed and the status is -1); its standard error goes to a file in `dir`.
HostRun RunHostToExit(const TempDir& dir, const std::vector<std::string>& args);

// The built module, for command lines of RunHostToExit.
extern const char* const kModulePath;

// Shortcuts for the answer shape.
inline bool Succeeded(const Json::Value& answer) { return answer["success"].asBool(); }
inline int ErrorCode(const Json::Value& answer) {
  return answer["error"]["code"].isInt() ? answer["error"]["code"].asInt() : -1;
}
// 3200 for success, else the error code.
inline int Code(const Json::Value& answer) { return Succeeded(answer) ? 3200 : ErrorCode(answer); }

}  // namespace kova::test
