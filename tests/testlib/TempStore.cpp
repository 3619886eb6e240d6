/*
 * Prepares a fresh store for a test by running the kova-accounts tool as a child process.
 * RunProgram handles the pipes, the fork and the collecting of output; RunCli points it at the
 * built tool, and TempStore creates, fills and exports its store through that, with the same
 * --store and --root. UseInProcess instead hands both to the library inside the test program. The
 * store is a PostgreSQL database when PgCluster() is not empty, otherwise a file in the temporary
 * folder.
 */
#include "TempStore.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "kova/accounts/Setup.h"

namespace kova::test {

const char* const kInitFixture = R"json({
  "config": {},
  "users": [
    {"name": "admin", "uid": 0, "enabled": true},
    {"name": "guest", "uid": 65534, "enabled": false}
  ],
  "groups": [
    {"name": "administrators", "gid": 0, "members": ["admin"]},
    {"name": "everyone", "gid": 100},
    {"name": "users", "gid": 101}
  ],
  "ldap": {"bound": false},
  "domain": {"joined": false, "building": false, "trust_domains": false}
})json";

namespace {

constexpr const char* kCli = KOVA_BUILD_DIR "/bin/kova-accounts";

// Closes its descriptor when it goes out of scope. Close resets fd to -1, so closing twice is
// harmless and the poll loop can tell which pipes are still open.
struct Fd {
  int fd = -1;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool MakePipe(Fd* read_end, Fd* write_end) {
  int fds[2];
  // O_CLOEXEC drops the child's copies of the pipe ends at execv, while the dup2 copies on 0 to 2
  // stay. Otherwise the child would hold the write end of its own input and never see it end.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end->fd = fds[0];
  write_end->fd = fds[1];
  return true;
}

}  // namespace

CliResult RunCli(const std::vector<std::string>& args, const std::string& input) {
  return RunProgram(kCli, args, input);
}

CliResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::string& input) {
  // A tool that exits before reading its input must not kill the test.
  static std::once_flag ignore_sigpipe;
  std::call_once(ignore_sigpipe, [] { signal(SIGPIPE, SIG_IGN); });

  CliResult result;
  std::vector<std::string> argv_text{path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into argv_text, so they are taken once it has stopped growing. Building
  // them before the fork leaves the child nothing to allocate.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  Fd in_r, in_w, out_r, out_w, err_r, err_w;
  if (!MakePipe(&in_r, &in_w) || !MakePipe(&out_r, &out_w) || !MakePipe(&err_r, &err_w)) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return result;
  }
  if (pid == 0) {
    dup2(in_r.fd, 0);
    dup2(out_w.fd, 1);
    dup2(err_w.fd, 2);
    execv(path.c_str(), argv.data());
    // Reached when execv fails; the caller then sees status 127. _exit skips the exit handlers and
    // buffered output copied from the parent.
    _exit(127);
  }
  // The parent must drop the child's ends: while it held a write end itself, the reads below would
  // never reach end of file.
  in_r.Close();
  out_w.Close();
  err_w.Close();

  size_t written = 0;
  if (input.empty()) in_w.Close();
  char buf[65536];
  // Reading both outputs together keeps a child that fills one pipe from blocking while the parent
  // waits on the other. The loop ends once both are closed.
  while (out_r.fd >= 0 || err_r.fd >= 0) {
    struct pollfd fds[3];
    int n = 0;
    Fd* which[3];
    if (in_w.fd >= 0) {
      fds[n] = {in_w.fd, POLLOUT, 0};
      which[n++] = &in_w;
    }
    if (out_r.fd >= 0) {
      fds[n] = {out_r.fd, POLLIN, 0};
      which[n++] = &out_r;
    }
    if (err_r.fd >= 0) {
      fds[n] = {err_r.fd, POLLIN, 0};
      which[n++] = &err_r;
    }
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      // revents can also report a hang-up or error that was not asked for; the read or write below
      // then finds it and closes the pipe.
      if (!fds[i].revents) continue;
      if (which[i] == &in_w) {
        ssize_t w = write(in_w.fd, input.data() + written, input.size() - written);
        // A write may take just part of the input, so the next one continues from this offset.
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == input.size()) in_w.Close();
        continue;
      }
      ssize_t r = read(which[i]->fd, buf, sizeof buf);
      if (r > 0)
        (which[i] == &out_r ? result.out : result.err).append(buf, static_cast<size_t>(r));
      else if (r == 0 || errno != EINTR)
        which[i]->Close();
    }
  }
  // The child can close both outputs before all input is written; closing its input here keeps it
  // from waiting for more while waitpid waits for it.
  in_w.Close();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit code and gives -1, which no normal exit can produce.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// store_ is worked out from database_ and dir_, so both must be initialized before it. The init
// run has to come before the import, and an empty fixture leaves the store as init made it.
TempStore::TempStore(const std::string& fixture_json)
    : database_(PgCluster().empty() ? nullptr : std::make_unique<PgDatabase>()),
      store_(database_ ? database_->uri() : dir_.Join("store.db")),
      root_(dir_.Join("root")) {
  mkdir(root_.c_str(), 0700);
  CliResult init = RunCli({"--store", store_, "--root", root_, "init"});
  if (init.status != 0) ADD_FAILURE() << "kova-accounts init failed: " << init.err;
  if (!fixture_json.empty()) Import(fixture_json);
}

CliResult TempStore::Import(const std::string& fixture_json) {
  CliResult r = RunCli({"--store", store_, "--root", root_, "import", "--force", "-"}, fixture_json);
  if (r.status != 0) ADD_FAILURE() << "kova-accounts import refused: " << r.err;
  return r;
}

Json::Value TempStore::Export() const {
  CliResult r = RunCli({"--store", store_, "--root", root_, "export"});
  if (r.status != 0) {
    ADD_FAILURE() << "kova-accounts export failed: " << r.err;
    return Json::Value();
  }
  return ParseJson(r.out);
}

void TempStore::UseInProcess() const {
  std::string error;
  if (int rc = kova::accounts::Setup(store_, root_, &error))
    ADD_FAILURE() << "Setup failed (" << rc << "): " << error;
}

Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value v;
  std::string error;
  if (!reader->parse(text.data(), text.data() + text.size(), &v, &error)) {
    ADD_FAILURE() << "not JSON (" << error << "): " << text;
    return Json::Value();
  }
  return v;
}

}  // namespace kova::test
