// Fault: the host started over files other users control: a --root folder
// (or one under it) writable by group or others or owned by someone else, a
// store open to others (kept 0644, and its -wal and -shm then made 0644
// beside it), a store or token file reached through a symlink or owned by
// another user. It now refuses to start with one line and exit status 2.
// The cases with files of another user need root (they chown to 65534).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "Host.h"
#include "PgDatabase.h"
#include "TempStore.h"

namespace kova::test {
namespace {

// Runs one parameterised test over a table of ways to spoil the host's files. Each run builds a
// fresh store and token file, lets the case's function alter one of them or point a path
// elsewhere, then starts the host with the resulting paths and checks its exit status and error
// text. The function must run after the token is written and before the host starts, since it
// works on files already in place.
constexpr uid_t kNobody = 65534;

struct Setting {
  std::string root;
  std::string store;
  std::string token;
};

struct LooseCase {
  // Doubles as the test's suffix, so it must be unique and hold only letters, digits or
  // underscores. A leading "Store" also makes the case skip when PgCluster() is not empty.
  const char* name;
  bool needs_root;
  // Gets the paths by pointer, so a case can change a file on disk or replace the path itself.
  std::function<void(const TempStore&, Setting*)> loosen;
};

// A failed assertion returns from this helper only; the caller runs on, with the test already
// marked as failed.
void Ok(int rc) { ASSERT_EQ(rc, 0) << std::strerror(errno); }

class HostStartsOverFilesOthersControl : public ::testing::TestWithParam<LooseCase> {};

TEST_P(HostStartsOverFilesOthersControl, ItRefusesToStart) {
  const LooseCase& c = GetParam();
  if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  if (!PgCluster().empty() && std::string(c.name).rfind("Store", 0) == 0)
    GTEST_SKIP() << "a store on a server has no file";
  TempStore store;
  Setting s{store.root(), store.store_path(), store.dir().Join("token")};
  { std::ofstream(s.token) << std::string(64, 'a') << "\n"; }
  // The stream's mode depends on the umask; fixing it at 0600 leaves the case's own change as the
  // only thing to object to.
  Ok(chmod(s.token.c_str(), 0600));
  c.loosen(store, &s);
  HostRun run = RunHostToExit(store.dir(), {"--module", kModulePath, "--store", s.store, "--root",
                                            s.root, "--listen", "127.0.0.1:1",
                                            "--token-file", s.token});
  EXPECT_EQ(run.status, 2) << run.err;
  // Needed before the next check: on empty text find gives npos and size() - 1 wraps to the same
  // value, so they would match.
  ASSERT_FALSE(run.err.empty());
  // The first newline must be the last character: "a\n" gives 1 and 1, while "a\nb\n" gives 1 and
  // 3 and fails.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_EQ(run.err.rfind("kova-webapi-host: ", 0), 0u) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Files, HostStartsOverFilesOthersControl, ::testing::Values(
    LooseCase{"RootWritableByOthers", false,
              [](const TempStore&, Setting* s) { Ok(chmod(s->root.c_str(), 0777)); }},
    LooseCase{"RootWritableByGroup", false,
              [](const TempStore&, Setting* s) { Ok(chmod(s->root.c_str(), 0770)); }},
    LooseCase{"FolderUnderRootWritableByOthers", false,
              [](const TempStore&, Setting* s) {
                const std::string tmp = s->root + "/tmp";
                // The result is not checked because the folder may already exist; if it is
                // missing, the chmod below fails. That chmod is also needed because the umask
                // trims mkdir's mode.
                mkdir(tmp.c_str(), 0700);
                Ok(chmod(tmp.c_str(), 01777));
              }},
    LooseCase{"FolderUnderRootIsASymlink", false,
              [](const TempStore& t, Setting* s) {
                const std::string elsewhere = t.dir().Join("elsewhere");
                Ok(mkdir(elsewhere.c_str(), 0700));
                Ok(symlink(elsewhere.c_str(), (s->root + "/tmp").c_str()));
              }},
    LooseCase{"RootIsSlash", false, [](const TempStore&, Setting* s) { s->root = "/"; }},
    LooseCase{"StoreOpenToOthers", false,
              [](const TempStore&, Setting* s) { Ok(chmod(s->store.c_str(), 0644)); }},
    LooseCase{"StoreReadableByGroup", false,
              [](const TempStore&, Setting* s) { Ok(chmod(s->store.c_str(), 0640)); }},
    LooseCase{"StoreWalOpenToOthers", false,
              [](const TempStore&, Setting* s) {
                const std::string wal = s->store + "-wal";
                int fd = open(wal.c_str(), O_WRONLY | O_CREAT, 0600);
                ASSERT_GE(fd, 0);
                close(fd);
                Ok(chmod(wal.c_str(), 0644));
              }},
    LooseCase{"StoreIsASymlink", false,
              [](const TempStore& t, Setting* s) {
                s->store = t.dir().Join("link.db");
                Ok(symlink(t.store_path().c_str(), s->store.c_str()));
              }},
    LooseCase{"StoreIsAFifo", false,
              [](const TempStore& t, Setting* s) {
                // Owner and mode are left in order, so only the file type is wrong.
                s->store = t.dir().Join("fifo.db");
                Ok(mkfifo(s->store.c_str(), 0600));
              }},
    LooseCase{"TokenIsASymlink", false,
              [](const TempStore& t, Setting* s) {
                const std::string link = t.dir().Join("token-link");
                // The link must be made while s->token still names the real file; after the
                // assignment below it would point at itself.
                Ok(symlink(s->token.c_str(), link.c_str()));
                s->token = link;
              }},
    LooseCase{"RootOwnedByAnother", true,
              [](const TempStore&, Setting* s) { Ok(chown(s->root.c_str(), kNobody, kNobody)); }},
    LooseCase{"StoreOwnedByAnother", true,
              [](const TempStore&, Setting* s) { Ok(chown(s->store.c_str(), kNobody, kNobody)); }},
    LooseCase{"TokenOwnedByAnother", true,
              [](const TempStore&, Setting* s) { Ok(chown(s->token.c_str(), kNobody, kNobody)); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kova::test
