// The installed tree: `cmake --install` into a temporary prefix gives
// programs that start from there (and from a copy elsewhere) with no library
// path set; the service unit verifies against that prefix; `cpack -G DEB`
// packs the same files and names the libraries they need.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Process.h"
#include "TempDir.h"

namespace kova::test {
namespace {

// Installs and packs an existing build tree, then judges the result from outside: by listing
// files, running the programs, making one HTTP call and asking systemd and dpkg. Shell carries the
// command-line steps and returns output and exit status together, so a failed check can print what
// the command said. RunInstalled takes a prefix and a work directory, creates a store with the
// accounts tool, and only then starts the host on that store. The tests share constants but no
// files, since each installs or packs into its own temporary directory.
const std::string kBuild = KOVA_BUILD_DIR;

// Runs a shell command; its stdout and stderr and its exit status.
std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  // -1 cannot be mistaken for a command's own exit code, which lies between 0 and 255.
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the command and returns a wait status, not an exit code, so it has to be
  // decoded. A command ended by a signal is reported as -1.
  const int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// Single quotes keep spaces and dollar signs from the shell. The path itself must not contain a
// single quote, which would end the quoting.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Returns void because ASSERT_EQ needs that; a failure leaves this function, not the calling test.
void Install(const std::string& prefix) {
  int status = 0;
  const std::string out = Shell(Quoted(KOVA_CMAKE_COMMAND) + " --install " + Quoted(kBuild) +
                                    " --prefix " + Quoted(prefix),
                                &status);
  ASSERT_EQ(status, 0) << out;
}

// Paths are relative to the prefix. The installed tree and the package are both compared with this
// set for equality, so an extra file fails just as a missing one does, and a newly installed file
// must be added here.
const std::set<std::string> kTree = {
    "bin/kova-webapi-host",          "bin/kova-accounts",
    "lib/libkovaaccounts.so",        "lib/libkovawebapi.so",
    "lib/kova/modules/KOVA.Core.Group.so", "lib/systemd/system/kova-webapi-host.service"};

std::set<std::string> Files(const std::string& dir) {
  int status = 0;
  std::istringstream lines(Shell("cd " + Quoted(dir) + " && find . -type f -o -type l", &status));
  std::set<std::string> files;
  // find puts "./" before each path: "./bin/kova-accounts" becomes "bin/kova-accounts".
  for (std::string line; std::getline(lines, line);) files.insert(line.substr(2));
  return files;
}

// Runs the installed programs of `prefix` with nothing but PATH set: the run
// paths alone must find the libraries and the host its module.
void RunInstalled(const std::string& prefix, const TempDir& work) {
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
  const std::string store = work.Join("accounts.db");
  pid_t cli = Spawn({prefix + "/bin/kova-accounts", "--store", store, "init"}, work.Join("cli.err"),
                    env, true);
  int status = 0;
  ASSERT_TRUE(WaitFor(cli, std::chrono::seconds(20), &status));
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED is asked first.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(work.Join("cli.err"));

  const std::string token_file = work.Join("token");
  const StartedHost host = StartHostOnFreePort(
      {prefix + "/bin/kova-webapi-host", "--store", store, "--root", work.Join("root"),
       "--token-file", token_file},
      token_file, work.Join("host.err"), std::chrono::seconds(10), env, true);
  ASSERT_GT(host.pid, 0) << host.error;
  httplib::Client client("127.0.0.1", host.port);
  // One authorized call exercises the whole tree: the answer can list groups only if the host
  // started, found its libraries and loaded the module.
  auto res = client.Post("/api/KOVA.Core.Group/1/list",
                         {{"Authorization", "Bearer " + ReadToken(token_file)}}, "{}",
                         "application/json");
  // Not an ASSERT: returning here would skip the SIGTERM below and leave the host running.
  EXPECT_TRUE(res);
  if (res) {
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("\"administrators\""), std::string::npos) << res->body;
  }
  // The host must handle SIGTERM and exit with 0; being killed by the signal would fail the
  // WIFEXITED check.
  kill(host.pid, SIGTERM);
  ASSERT_TRUE(WaitFor(host.pid, std::chrono::seconds(20), &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(work.Join("host.err"));
}

TEST(InstallTree, ProgramsRunFromAnyPrefix) {
  TempDir dir;
  const std::string prefix = dir.Join("prefix");
  Install(prefix);
  EXPECT_EQ(Files(prefix), kTree);
  {
    // Each run gets a new work directory, so the second one also starts without a store or a
    // token.
    TempDir work;
    RunInstalled(prefix, work);
  }
  // Moved elsewhere, the tree still finds itself.
  int status = 0;
  // Moving, unlike copying, takes the old path away, so an absolute path into the first prefix
  // would lead nowhere.
  const std::string moved = dir.Join("moved");
  Shell("mv " + Quoted(prefix) + " " + Quoted(moved), &status);
  ASSERT_EQ(status, 0);
  TempDir work;
  RunInstalled(moved, work);
}

// The unit as installed into a test prefix: its ExecStart names that
// prefix's host.
TEST(ServiceUnit, VerifiesWithoutWarnings) {
  TempDir dir;
  const std::string prefix = dir.Join("prefix");
  Install(prefix);
  const std::string unit_path = prefix + "/lib/systemd/system/kova-webapi-host.service";
  const std::string unit = ReadFile(unit_path);
  ASSERT_FALSE(unit.empty());
  // A trailing newline in an entry pins the end of the value: "CapabilityBoundingSet=\n" matches
  // only an empty set, which leaves the service no capabilities. Entries without it, such as
  // ExecStart, may go on with more text. The dash in ReadWritePaths lets that directory be absent.
  for (const std::string& line : std::vector<std::string>{"Type=notify\n", "ExecReload=/bin/kill -HUP $MAINPID\n", "DynamicUser=yes\n",
        "StateDirectory=kova-webapi-host", "ProtectSystem=strict\n",
        "ReadWritePaths=-/var/lib/extrausers\n", "PrivateTmp=yes\n",
        "NoNewPrivileges=yes\n", "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n",
        "SystemCallFilter=@system-service\n", "CapabilityBoundingSet=\n",
        "ExecStart=" + prefix + "/bin/kova-webapi-host "}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  }
  int status = 0;
  const std::string out = Shell("systemd-analyze verify " + Quoted(unit_path), &status);
  EXPECT_EQ(status, 0) << out;
  // verify can print a warning and still exit with 0, so its output is searched for the unit's
  // name too. Warnings about other units on the machine do not count.
  EXPECT_EQ(out.find("kova-webapi-host"), std::string::npos) << out;
}

TEST(Package, DebHoldsTheTreeAndNamesItsLibraries) {
  TempDir dir;
  int status = 0;
  std::string out = Shell(Quoted(KOVA_CPACK_COMMAND) + " -G DEB --config " +
                              Quoted(kBuild + "/CPackConfig.cmake") + " -B " + Quoted(dir.path()),
                          &status);
  ASSERT_EQ(status, 0) << out;
  // The pattern stays outside the quotes so that the shell expands it; with no package there, ls
  // fails and so does the status check.
  const std::string deb = Shell("ls " + Quoted(dir.path()) + "/*.deb", &status);
  ASSERT_EQ(status, 0) << deb;
  const std::string path = deb.substr(0, deb.find('\n'));
  std::set<std::string> files;
  std::istringstream listing(Shell("dpkg-deb -c " + Quoted(path), &status));
  ASSERT_EQ(status, 0);
  for (std::string line; std::getline(listing, line);) {
    // Each line of the listing ends with the path. Skipping the six characters of "./usr/" turns
    // "./usr/bin/kova-accounts" into the form kTree uses, and a final slash marks a directory.
    const size_t at = line.find("./usr/");
    if (at != std::string::npos && line.back() != '/') files.insert(line.substr(at + 6));
  }
  EXPECT_EQ(files, kTree);
  const std::string depends = Shell("dpkg-deb -f " + Quoted(path) + " Depends", &status);
  ASSERT_EQ(status, 0) << depends;
  // These are Debian package names, some with the library's ABI number in them, so a release with
  // another number needs this list changed.
  for (const char* library : {"libsqlite3-0", "libjsoncpp25", "libsystemd0", "libstdc++6"})
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
  // Either HTTP library satisfies the check.
  EXPECT_TRUE(depends.find("libcpp-httplib") != std::string::npos ||
              depends.find("libmicrohttpd") != std::string::npos)
      << depends;
  EXPECT_EQ(depends.find("kova"), std::string::npos) << depends;  // our own libraries are inside
}

}  // namespace
}  // namespace kova::test
