// A long import tells its progress on stderr when that is a terminal (a
// pseudo-terminal made by script(1) here), and says nothing otherwise.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "TempStore.h"

namespace kova::test {
namespace {

// Writes one large JSON file and imports it twice into the same store, comparing what the command
// prints in two settings. The first run goes through RunCli and must leave stderr empty. The
// second runs under script, whose terminal output is read back through popen and searched for the
// progress lines; an export then counts the stored users.
constexpr int kUsers = 120000;

TEST(ImportProgress, ShownOnATerminalOnly) {
  TempStore store;
  const std::string file = store.dir().Join("users.json");
  {
    std::ofstream out(file);
    out << "{\"users\": [";
    for (int i = 0; i < kUsers; ++i)
      out << (i ? "," : "") << "{\"name\": \"u" << i << "\", \"uid\": " << 1000 + i << "}";
    out << "]}";
  }
  // Through a pipe: nothing but the result.
  CliResult quiet =
      RunCli({"--store", store.store_path(), "--root", store.root(), "import", "--force", file});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");

  // Two shells read this: the one popen starts strips the double quotes, the one script starts
  // strips the single quotes around each path. -e hands the command's own exit status on, which
  // the WEXITSTATUS check needs.
  const std::string command = "script -qec \"'" KOVA_BUILD_DIR "/bin/kova-accounts' --store '" +
                              store.store_path() + "' --root '" + store.root() +
                              "' import --force '" + file + "'\" /dev/null";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string shown;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) shown.append(buf, n);
  const int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  EXPECT_NE(shown.find("kova-accounts: import: " + file + " judged, writing"), std::string::npos)
      << shown;
  const std::string done = std::to_string(kUsers) + " of " + std::to_string(kUsers) +
                           " users and groups written";
  // The carriage return shows that the count is drawn from the start of the terminal line.
  EXPECT_NE(shown.find("\rkova-accounts: import: " + done), std::string::npos) << shown;
  EXPECT_EQ(store.Export()["users"].size(), static_cast<Json::ArrayIndex>(kUsers));
}

}  // namespace
}  // namespace kova::test
