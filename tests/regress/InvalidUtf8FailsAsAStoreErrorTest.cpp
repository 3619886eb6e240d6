// A PostgreSQL store refuses text that is not valid UTF-8 (which an old
// SQLite store may hold and a caller may pass) and a NUL; the library gave
// that as a failure of the store (0x0300), and a NUL cut the text short
// unseen. Now such text is a bad argument (0x0200) told before the server
// sees it, and an import names each place and writes nothing. SQLite keeps
// storing what it stored. Export names the places that JSON cannot carry
// instead of writing a file that is no JSON.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "StoreView.h"
#include "TempStore.h"
#include "kova/account.h"
#include "kova/klib_error.h"
#include "kova/service.h"

namespace kova::test {
namespace {

constexpr const char* kFixture = R"json({
  "users": [{"name": "admin", "uid": 0}],
  "groups": [{"name": "administrators", "gid": 0, "members": ["admin"]},
             {"name": "staff", "gid": 1000, "description": "Staff"}]})json";

constexpr const char kLatin1[] = "caf\xe9";

std::string Description(const char* group) {
  char* text = nullptr;
  int len = 0;
  if (KOVAGroupDescGet(group, &text, &len) != 0) return "<none>";
  std::string out(text, static_cast<size_t>(len));
  std::free(text);
  return out;
}

TEST(InvalidUtf8FailsAsAStoreError, ARequestCarryingItIsABadArgumentOnTheServer) {
  TempStore store(kFixture);
  store.UseInProcess();
  StoreView view(store.store_path());
  const bool server = !view.embedded();
  const int64_t events = view.Number("SELECT count(*) FROM events");

  KLIBCErrSet(0, "", 0);
  const int set = KOVALocalAccountGroupDescSet("staff", kLatin1);
  EXPECT_EQ(set != 0, server);
  EXPECT_EQ(Description("staff"), server ? "Staff" : kLatin1);
  if (server) {
    EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_PARAM);
  }

  GroupRecord* rec = nullptr;
  EXPECT_NE(KOVAGroupGet(kLatin1, &rec), 0);
  EXPECT_EQ(KLIBCErrGet(), server ? KLIB_ERR_PARAM : KLIB_ERR_NOT_FOUND);
  EXPECT_EQ(rec, nullptr);

  KLIBCErrSet(0, "", 0);
  const int logged = KOVALogSet1(2, 1, 0x11800601, kLatin1, "", "", "");
  EXPECT_EQ(logged != 0, server);
  if (server) {
    EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_PARAM);
  }
  EXPECT_EQ(view.Number("SELECT count(*) FROM events"), events + (server ? 0 : 1));

  // The next call on the same connection is served as usual.
  EXPECT_EQ(KOVALocalAccountGroupDescSet("staff", "Café"), 0);
  EXPECT_EQ(Description("staff"), "Café");
}

CliResult Import(const TempStore& store, const std::string& json) {
  return RunCli({"--store", store.store_path(), "--root", store.root(), "import", "--force", "-"},
                json);
}

TEST(InvalidUtf8FailsAsAStoreError, AnImportNamesTheTextTheServerCannotHold) {
  TempStore store(kFixture);
  const bool server = !StoreView(store.store_path()).embedded();
  const Json::Value before = store.Export();
  CliResult r = Import(store, R"json({"users": [{"name": "admin", "uid": 0},
    {"name": "ann", "uid": 1000, "description": "a\u0000b"}],
    "events": [{"event": 1, "texts": ["x", "y\u0000", "", ""]}]})json");
  if (server) {
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "kova-accounts: users[1].description: holds a NUL character, which a server's "
              "store cannot hold\n"
              "kova-accounts: events[0].texts[1]: holds a NUL character, which a server's store "
              "cannot hold\n");
    EXPECT_EQ(store.Export(), before);
  } else {
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(store.Export()["users"][1]["description"].asString(), std::string("a\0b", 3));
  }
  // A key of "config" is stored text too: refused on both engines, as every
  // other text of the file that is not valid UTF-8 is.
  r = Import(store, std::string("{\"config\": {\"k") + kLatin1 + "\": \"v\"}}");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kova-accounts: config: a key is not valid UTF-8\n");
}

TEST(InvalidUtf8FailsAsAStoreError, ExportNamesWhatJsonCannotCarry) {
  TempStore store(kFixture);
  StoreView view(store.store_path());
  if (!view.embedded()) GTEST_SKIP() << "only the embedded store holds such text";
  ASSERT_EQ(view.Exec("UPDATE groups SET description = CAST(X'636166E9' AS TEXT) WHERE gid = 1000;"
                      "INSERT INTO config(key, value) VALUES (CAST(X'6BE9' AS TEXT), 'v')"),
            "");
  CliResult r = RunCli({"--store", store.store_path(), "--root", store.root(), "export"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "kova-accounts: config: a key: not valid UTF-8, which JSON cannot carry; change it "
            "and export again\n"
            "kova-accounts: groups[1].description: not valid UTF-8, which JSON cannot carry; "
            "change it and export again\n");
}

}  // namespace
}  // namespace kova::test
