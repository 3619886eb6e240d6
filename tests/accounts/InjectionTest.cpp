// "failures" makes outside calls fail the way their contract says, with the
// imported number; inner use of the same work is untouched. The test fault
// countdown fails the n-th store step of a write: the store stays as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FaultCountdown.h"
#include "TempStore.h"
#include "kova/account.h"
#include "kova/accounts/Admin.h"
#include "kova/klib_error.h"
#include "kova/klib_file.h"
#include "kova/klib_szlist.h"
#include "kova/service.h"
#include "kova/wins.h"

namespace kova::test {
namespace {

// The values are chosen so that a failure differs from a normal answer: maxgroups is "7", not the
// default the test passes, and there is a valid administrator, so a count of 0 can come only from
// the failure.
constexpr const char* kFailures = R"json({
  "users": [{"name": "admin", "uid": 0, "enabled": true}],
  "groups": [{"name": "administrators", "gid": 0, "members": ["admin"]}],
  "config": {"maxgroups": "7"},
  "failures": {"KOVAGroupGet": 768, "KOVAGroupTotalValidLocalAdmin": 1024,
               "KLIBCFileExist": 4660, "KLIBCSzListAlloc": 256, "KOVALogSet1": 768,
               "KOVAServiceTypeReload": 768, "KovaConf::Def": 768}
})json";

void ExpectInjected(int number) {
  EXPECT_EQ(KLIBCErrGet(), number);
  EXPECT_STREQ(KLIBCErrorGetFile(), "injected");
  EXPECT_EQ(KLIBCErrorGetLine(), 0);
}

// Each function fails in its own way: -1, a count of 0, "does not exist", a null list, or for Def
// the caller's default.
TEST(Injection, NamedFunctionsFailWithTheImportedNumber) {
  TempStore store(kFailures);
  store.UseInProcess();
  GroupRecord* rec = nullptr;
  EXPECT_EQ(KOVAGroupGet("administrators", &rec), -1);
  ExpectInjected(768);
  EXPECT_EQ(rec, nullptr);
  EXPECT_EQ(KOVAGroupTotalValidLocalAdmin(), 0);
  ExpectInjected(1024);
  // The root directory exists, so 0 here is the injected answer.
  EXPECT_EQ(KLIBCFileExist("/"), 0);
  ExpectInjected(4660);
  EXPECT_EQ(KLIBCSzListAlloc(8), nullptr);
  ExpectInjected(256);
  EXPECT_EQ(KOVALogSet1(2, 1, 1, "a", "b", "c", "d"), -1);
  EXPECT_EQ(KOVAServiceTypeReload(8), -1);
  EXPECT_EQ(KovaConf().Def("maxgroups", "128"), "128");
  // Functions not named keep working, also where they share inner work.
  uint32_t gid = 99;
  // The lookup by name works although KOVAGroupGet fails for the same group. gid starts at 99 so
  // that the 0 below is known to have been written.
  EXPECT_EQ(KOVAGroupGetGID("administrators", &gid), 0);
  EXPECT_EQ(gid, 0u);
  EXPECT_EQ(KOVAGroupIsValidLocalAdmin("admin"), 1);
  // The failed KOVALogSet1 and KOVAServiceTypeReload calls must not have recorded anything before
  // they returned -1.
  Json::Value out = store.Export();
  EXPECT_EQ(out["events"].size(), 0u);
  EXPECT_EQ(out["reloads"].size(), 0u);
}

TEST(Injection, AnotherImportLiftsTheFailures) {
  TempStore store(kFailures);
  store.UseInProcess();
  GroupRecord* rec = nullptr;
  EXPECT_EQ(KOVAGroupGet("administrators", &rec), -1);
  // The tool writes from another process; the cached list must notice.
  store.Import(kInitFixture);
  // ASSERT, because the record is freed next and there is one only on success.
  ASSERT_EQ(KOVAGroupGet("administrators", &rec), 0);
  KOVAGroupFree(rec);
  EXPECT_EQ(KOVAGroupTotalValidLocalAdmin(), 1);
}

TEST(Injection, EventsAndReloadsAreRecordedInOrder) {
  TempStore store(R"json({"config": {"maxgroups": "7"}})json");
  store.UseInProcess();
  // A null text and an empty one are both recorded as "", as the second and third texts show.
  EXPECT_EQ(KOVALogSet1(2, 1, 0x11800601, "staff", nullptr, "", "x"), 0);
  EXPECT_EQ(KOVAServiceTypeReload(8), 0);
  EXPECT_EQ(KOVALogSet1(2, 1, 0x11800600, "a", "b", "c", "d"), 0);
  EXPECT_EQ(KovaConf().Def("maxgroups", "128"), "7");
  EXPECT_EQ(KovaConf().Def("other", "dflt"), "dflt");
  Json::Value out = store.Export();
  ASSERT_EQ(out["events"].size(), 2u);
  Json::Value first = out["events"][0];
  EXPECT_TRUE(first["time"].isString());  // its value: EventLogTest
  // The time differs from run to run, so it is taken out before the whole object is compared.
  first.removeMember("time");
  // 293602817 is 0x11800601 in decimal, which JSON needs. Comparing the whole object also shows
  // that there is no facility or level key for a call whose first two arguments are 2 and 1.
  EXPECT_EQ(first, ParseJson(R"({"caller": "", "event": 293602817, "texts": ["staff", "", "", "x"]})"));
  EXPECT_EQ(out["events"][1]["event"].asUInt(), 0x11800600u);
  EXPECT_EQ(out["reloads"], ParseJson(R"([{"type": 8}])"));
}

// Three of each: local groups, local users, domain groups.
constexpr const char* kEnumerated = R"json({
  "users": [{"name": "admin", "uid": 0}, {"name": "ann", "uid": 1000}, {"name": "bob", "uid": 1001}],
  "groups": [{"name": "administrators", "gid": 0}, {"name": "a1", "gid": 1000},
             {"name": "a2", "gid": 1001}],
  "domain": {"joined": true,
             "groups": [{"name": "CORP\\a", "gid": 2000}, {"name": "CORP\\b", "gid": 2001},
                        {"name": "CORP\\c", "gid": 2002}]}
})json";

// The three counters share one form: the comma expression adds one to the int behind ctx, then
// returns 0, which lets the enumeration go on.
int CountGroup(GroupRecord*, void*, void* ctx) { return ++*static_cast<int*>(ctx), 0; }
int CountUser(UserRecord*, void*, void* ctx) { return ++*static_cast<int*>(ctx), 0; }
int CountEntry(void* ctx, int, const char**, const char**) { return ++*static_cast<int*>(ctx), 0; }

int DomainGroups(int* delivered) {
  KOVA_WINS_ENUM_OPT* opt = nullptr;
  // Returns -2 here so that a failed allocation is not taken for the -1 expected from the
  // enumeration.
  if (KOVAWinsDomainEnumOptAlloc(&opt) < 0) return -2;
  KOVAWinsDomainEnumOptSetUGType(opt, 1);
  const int rc = KOVAWinsDomainCoreFullDbEnum(opt, CountEntry, delivered);
  // The caller checks the last error after this, so freeing the options must leave that error as
  // it was.
  KOVAWinsDomainEnumOptFree(opt);
  return rc;
}

// "after": the enumeration hands that many results to its callback (all it
// has, when it has fewer), then fails the way a failed call does.
TEST(Injection, EnumerationsFailAfterDeliveringSomeResults) {
  struct Case {
    const char* function;
    int after;
    int delivered;
    int (*run)(int* delivered);
  };
  // With three groups, after 0 fails before the first callback, after 2 delivers two, and after 9
  // delivers all three and still returns -1. The lambdas capture nothing, so they convert to the
  // plain function pointer in run.
  const Case cases[] = {
      {"KLIBGroupInfoEnumBySubstr", 0, 0,
       [](int* n) { return KLIBGroupInfoEnumBySubstr(AUTH_TYPE_LOCAL, "", 0, -1, "", 1, CountGroup, n); }},
      {"KLIBGroupInfoEnumBySubstr", 2, 2,
       [](int* n) { return KLIBGroupInfoEnumBySubstr(AUTH_TYPE_LOCAL, "", 0, -1, "", 1, CountGroup, n); }},
      {"KLIBGroupInfoEnumBySubstr", 9, 3,
       [](int* n) { return KLIBGroupInfoEnumBySubstr(AUTH_TYPE_LOCAL, "", 0, -1, "", 1, CountGroup, n); }},
      {"KLIBUserInfoEnum", 1, 1,
       [](int* n) { return KLIBUserInfoEnum(AUTH_TYPE_LOCAL, 0, 0, -1, CountUser, n); }},
      {"KLIBUserInfoEnumBySubstr", 1, 1,
       [](int* n) { return KLIBUserInfoEnumBySubstr(AUTH_TYPE_LOCAL, 0, 0, -1, "a", 1, CountUser, n); }},
      {"KOVAWinsDomainCoreFullDbEnum", 1, 1, DomainGroups},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " after " + std::to_string(c.after));
    // The fixture is parsed anew for each case, so the failure set for one function does not carry
    // over to the next.
    Json::Value fixture = ParseJson(kEnumerated);
    FailFrom(&fixture, c.function, 768, c.after);
    TempStore store(fixture.toStyledString());
    store.UseInProcess();
    int delivered = 0;
    EXPECT_EQ(c.run(&delivered), -1);
    ExpectInjected(768);
    EXPECT_EQ(delivered, c.delivered);
  }
}

// An in-process import is a write of many steps: fail each one in turn.
TEST(FaultCountdown, FailedImportLeavesTheStoreAsItWas) {
  TempStore store(kFailures);
  store.UseInProcess();
  std::string seed;
  std::string error;
  ASSERT_EQ(kova::accounts::ExportJson(&seed, &error), 0) << error;
  // Touches several sections, with member lists and domain admins, so that the faults fall in
  // different kinds of writes.
  const std::string next = R"json({
    "users": [{"name": "bob", "uid": 5, "enabled": true}],
    "groups": [{"name": "g1", "gid": 1, "members": ["bob", "ann"]},
               {"name": "g2", "gid": 2, "description": "two"}],
    "domain": {"joined": true, "groups": [{"name": "D\\g", "gid": 9, "members": ["D\\u"]}],
               "admins": {"users": ["D\\u"]}},
    "events": [{"event": 1, "texts": ["a", "b", "c", "d"]}],
    "reloads": [{"type": 8}]
  })json";
  // Each pass moves the fault on to another step. A pass in which it did not fire had an import
  // that ran to its end, so that one must succeed and change the content; in the others the export
  // must equal the seed.
  for (StepFaultCountdown faults; faults.Next();) {
    SCOPED_TRACE(faults.n());
    // Only the import runs under the countdown. The export that checks the result is outside, so
    // the fault cannot hit it.
    const int rc = faults.Run([&] { return kova::accounts::ImportJson(next, &error); });
    std::string now;
    ASSERT_EQ(kova::accounts::ExportJson(&now, &error), 0) << error;
    if (!faults.fired()) {
      EXPECT_EQ(rc, 0) << error;
      EXPECT_NE(now, seed);
      continue;
    }
    EXPECT_NE(rc, 0);
    // Stops at the first difference, since later passes start from this same store and would
    // compare against content already changed.
    ASSERT_EQ(now, seed);
  }
}

TEST(FaultCountdown, FailedEventWriteRecordsNothing) {
  TempStore store;
  store.UseInProcess();
  {
    // Fails the first store step. The inner block ends the fault's life before the export below,
    // which needs a working store.
    ScopedStepFault fault(1);
    EXPECT_EQ(KOVALogSet1(2, 1, 1, "a", "b", "c", "d"), -1);
    EXPECT_TRUE(fault.fired());
    // A failing store step is reported as KLIB_ERR_STORE, unlike the failures above, which carry
    // the number from the fixture.
    EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_STORE);
  }
  EXPECT_EQ(store.Export()["events"].size(), 0u);
}

}  // namespace
}  // namespace kova::test
