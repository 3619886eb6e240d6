// A store and a root in a fresh temporary folder (the store in a fresh
// database of the test cluster when KOVA_TEST_PG names one), made with the
// built kova-accounts tool: `init`, then `import` of the given fixture when one is
// given (import replaces the whole content, so a fixture lists everything it
// needs; kInitFixture is what `init` makes).
#pragma once

#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "PgDatabase.h"
#include "TempDir.h"

namespace kova::test {

// The content `kova-accounts init` makes, as import JSON.
extern const char* const kInitFixture;

struct CliResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs the built kova-accounts with `args`, feeding `input` on standard input.
CliResult RunCli(const std::vector<std::string>& args, const std::string& input = "");
// The same for any program, by its path.
CliResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::string& input = "");

class TempStore {
 public:
  // An initialised store; with a fixture, that fixture imported over it.
  explicit TempStore(const std::string& fixture_json = "");

  const std::string& store_path() const { return store_; }
  const std::string& root() const { return root_; }
  const TempDir& dir() const { return dir_; }

  // Imports a fixture (ADD_FAILURE on refusal); returns the tool's result.
  CliResult Import(const std::string& fixture_json);
  // The store's content as `kova-accounts export` writes it.
  Json::Value Export() const;
  // Points this process's account library at this store and root
  // (kova::accounts::Setup), for in-process tests.
  void UseInProcess() const;

 private:
  TempDir dir_;
  std::unique_ptr<PgDatabase> database_;  // null on SQLite
  std::string store_;
  std::string root_;
};

// Parses JSON text; ADD_FAILURE and null on bad text.
Json::Value ParseJson(const std::string& text);

}  // namespace kova::test
