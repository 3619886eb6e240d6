#include "Host.h"

#include "Process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/reader.h>
#include <json/writer.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace kova::test {

namespace {

constexpr const char* kHostBinary = KOVA_BUILD_DIR "/bin/kova-webapi-host";
constexpr const char* kModule = KOVA_BUILD_DIR "/modules/KOVA.Core.Group.so";
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(20);
constexpr int kPortAttempts = 5;

std::string Trim(const std::string& s) {
  const char* kSpace = " \t\r\n";
  size_t a = s.find_first_not_of(kSpace);
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(kSpace) - a + 1);
}


Json::Value ParseOrNull(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value v;
  std::string err;
  if (!reader->parse(text.data(), text.data() + text.size(), &v, &err)) return Json::Value();
  return v;
}

}  // namespace

Host::Host(const TempStore& store, std::vector<std::string> extra_args)
    : Host(store, store.root(), std::move(extra_args)) {}

Host::Host(const TempStore& store, const std::string& root, std::vector<std::string> extra_args) {
  static std::atomic<int> counter{0};
  const std::string tag = std::to_string(getpid()) + "-" + std::to_string(counter++);
  token_file_ = store.dir().Join("host-token-" + tag);
  stderr_path_ = store.dir().Join("host-stderr-" + tag);
  const std::string& stderr_path = stderr_path_;

  for (int attempt = 0; attempt < kPortAttempts && pid_ < 0; ++attempt) {
    port_ = FreePort();
    std::vector<std::string> args{"--module", kModule,
                                  "--store", store.store_path(),
                                  "--root", root,
                                  "--listen", "127.0.0.1:" + std::to_string(port_),
                                  "--token-file", token_file_};
    // The host's own lock wait unless a test asks for a short one: writers
    // that queue behind each other on a loaded 2-core machine must not time out.
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    args.insert(args.begin(), kHostBinary);
    pid_t pid = Spawn(args, stderr_path);
    if (pid < 0) {
      ADD_FAILURE() << "fork failed";
      return;
    }

    httplib::Client probe("127.0.0.1", port_);
    probe.set_connection_timeout(std::chrono::milliseconds(200));
    probe.set_read_timeout(std::chrono::seconds(2));
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    bool ready = false;
    bool exited = false;
    bool foreign = false;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        break;
      }
      auto res = probe.Get("/healthz");
      // /healthz needs no token, so another test's host that took the port
      // meanwhile answers it too: only our token proves the answer is ours.
      const std::string token = Trim(ReadFile(token_file_));
      if (res && res->status == 200 && token.size() == 64) {
        const httplib::Headers auth{{"Authorization", "Bearer " + token}};
        auto mine = probe.Post("/api/KOVA.Test.None/1/none", auth, "{}", "application/json");
        if (mine) {
          ready = mine->status != 401;
          foreign = !ready;
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ready) {
      pid_ = pid;
      break;
    }
    const std::string err = ReadFile(stderr_path);
    if (exited && err.find("cannot listen") != std::string::npos) continue;  // port taken meanwhile
    if (foreign) {
      kill(pid, SIGKILL);
      WaitFor(pid, std::chrono::seconds(5), &status);
      continue;
    }
    if (!exited) {
      kill(pid, SIGKILL);
      WaitFor(pid, std::chrono::seconds(5), &status);
    }
    ADD_FAILURE() << "kova-webapi-host did not start: " << err;
    return;
  }
  if (pid_ < 0) {
    ADD_FAILURE() << "kova-webapi-host found no free port";
    return;
  }
  token_ = Trim(ReadFile(token_file_));
  if (token_.size() != 64) ADD_FAILURE() << "token file " << token_file_ << " holds no token";
}

Host::~Host() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  if (!WaitFor(pid_, kStopTimeout, &status)) {
    kill(pid_, SIGKILL);
    WaitFor(pid_, std::chrono::seconds(5), &status);
    ADD_FAILURE() << "kova-webapi-host did not stop on SIGTERM";
    return;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "kova-webapi-host ended with status " << status;
}

std::string Host::ErrorOutput() const { return ReadFile(stderr_path_); }

int Host::Stop() {
  if (pid_ < 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  const bool ended = WaitFor(pid_, kStopTimeout, &status);
  if (!ended) {
    kill(pid_, SIGKILL);
    WaitFor(pid_, std::chrono::seconds(5), &status);
  }
  pid_ = -1;
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Host::Kill() {
  if (pid_ < 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  WaitFor(pid_, kStopTimeout, &status);
  pid_ = -1;
}

Json::Value Host::Call(const std::string& api, const std::string& method,
                       const Json::Value& params) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  HttpAnswer answer = Raw("POST", "/api/" + api + "/1/" + method, Json::writeString(writer, params),
                          token_);
  if (answer.status == 0) {
    ADD_FAILURE() << "no answer from the host for " << api << " " << method;
    return Json::Value();
  }
  if (answer.json.isNull()) {
    ADD_FAILURE() << "answer is not JSON (HTTP " << answer.status << "): " << answer.body;
  }
  return answer.json;
}

HttpAnswer Host::Raw(const std::string& http_method, const std::string& path,
                     const std::string& body, const std::string& token) {
  HttpAnswer answer;
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(std::chrono::seconds(5));
  // Lock waits in tests can be long; the host answers within its own bound.
  client.set_read_timeout(std::chrono::seconds(60));
  client.set_write_timeout(std::chrono::seconds(30));
  httplib::Request req;
  req.method = http_method;
  req.path = path;
  req.body = body;
  if (!token.empty()) req.set_header("Authorization", "Bearer " + token);
  if (!body.empty()) req.set_header("Content-Type", "application/json");
  auto res = client.send(req);
  if (!res) return answer;
  answer.status = res->status;
  answer.body = res->body;
  answer.json = ParseOrNull(res->body);
  return answer;
}

const char* const kModulePath = kModule;

std::string FloorModulePath() {
  const std::string path = KOVA_BUILD_DIR "/modules/KOVA.Bench.Floor.so";
  return access(path.c_str(), R_OK) == 0 ? path : "";
}

HostRun RunHostToExit(const TempDir& dir, const std::vector<std::string>& args) {
  static std::atomic<int> counter{0};
  const std::string err_path = dir.Join("stderr-" + std::to_string(counter++));
  std::vector<std::string> text{kHostBinary};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  HostRun run;
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    execv(kHostBinary, argv.data());
    _exit(127);
  }
  int status = 0;
  bool exited = false;
  for (int i = 0; i < 1000 && !exited; ++i) {
    exited = waitpid(pid, &status, WNOHANG) == pid;
    if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  std::ifstream in(err_path);
  std::stringstream ss;
  ss << in.rdbuf();
  run.err = ss.str();
  return run;
}

}  // namespace kova::test
