// Both programs: --help and --version on stdout with exit 0; usage errors on
// stderr with exit 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "TempStore.h"

namespace kova::test {
namespace {

// Runs the two built programs with command lines that end at once and checks exit status, stdout
// and stderr together. Each row of the table at the end becomes one test, and the single test body
// works for both programs because the row carries the program's path. A new usage case therefore
// needs only a new row.
const std::string kHost = KOVA_BUILD_DIR "/bin/kova-webapi-host";
const std::string kCli = KOVA_BUILD_DIR "/bin/kova-accounts";

// One command line and what it must give. The texts are searched for as substrings, so a row need
// not quote the full output.
struct UsageCase {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> out;  // texts stdout holds (none: stdout is empty)
  std::vector<std::string> err;  // texts stderr holds (none: stderr is empty)
};

class ProgramUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ProgramUsage, AnswersOnTheRightStreamWithTheRightStatus) {
  TempDir dir;
  const UsageCase& c = GetParam();
  std::vector<std::string> args;
  // The table is built without a temporary folder at hand, so a row writes DIR and the real path
  // is put in here, as in HostNoStore.
  for (const std::string& a : c.args) args.push_back(a == "DIR" ? dir.path() : a);
  const CliResult r = RunProgram(c.program, args);
  EXPECT_EQ(r.status, c.status) << r.err;
  // An empty list is a strict check, not a missing one: a usage error that also printed to stdout
  // would fail here.
  if (c.out.empty()) {
    EXPECT_EQ(r.out, "");
  }
  for (const std::string& text : c.out) EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
  if (c.err.empty()) {
    EXPECT_EQ(r.err, "");
  }
  for (const std::string& text : c.err) EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
}

// Texts that begin with a newline must start a line of the output, so "\nSQLite 3." does not match
// in the middle of one. The function at the end names each test after its row; googletest needs
// these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Programs, ProgramUsage, ::testing::Values(
    UsageCase{"HostHelp", kHost, {"--help"}, 0,
              {"usage: kova-webapi-host", "--store FILE", "--create-store", "--access-log",
               "--token-file FILE", "--listen HOST:PORT", "--version", "SIGHUP"}, {}},
    UsageCase{"HostVersion", kHost, {"--version"}, 0,
              {"kova-webapi-host " KOVA_VERSION "\n", "\nSQLite 3.", "\nJsonCpp 1.",
               "\nGNU libmicrohttpd 0."},
              {}},
    UsageCase{"HostUnknownOption", kHost, {"--frob"}, 2, {}, {"unknown option --frob", "usage:"}},
    UsageCase{"HostMissingValue", kHost, {"--store"}, 2, {}, {"missing value for --store"}},
    UsageCase{"HostNoStore", kHost, {"--root", "DIR", "--token-file", "t"}, 2, {},
              {"no --store given"}},
    UsageCase{"CliHelp", kCli, {"--help"}, 0,
              {"usage: kova-accounts", "init [--force]", "import [--force] FILE.json", "export",
               "events", "backup FILE", "restore [--force] FILE", "user add NAME", "user list",
               "config set KEY VALUE"}, {}},
    UsageCase{"CliHelpAfterStore", kCli, {"--store", "x.db", "-h"}, 0, {"usage: kova-accounts"}, {}},
    UsageCase{"CliVersion", kCli, {"--version"}, 0,
              {"kova-accounts " KOVA_VERSION "\n", "\nSQLite 3.", "\nJsonCpp 1."}, {}},
    UsageCase{"CliNoCommand", kCli, {"--store", "x.db"}, 2, {}, {"no command given", "usage:"}},
    UsageCase{"CliUnknownCommand", kCli, {"--store", "x.db", "frob"}, 2, {},
              {"unknown command: frob"}},
    UsageCase{"CliUnknownOption", kCli, {"--frob"}, 2, {}, {"unknown option: --frob"}},
    UsageCase{"CliCommandUsage", kCli, {"--store", "x.db", "export", "extra"}, 2, {},
              {"export takes no operand", "usage:", "  export"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kova::test
