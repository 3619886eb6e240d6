// The domain's extra administrators in the store, and users' display names,
// through the exported functions over a real store in a temp folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FaultCountdown.h"
#include "TempStore.h"
#include "kova/account.h"
#include "kova/klib_error.h"
#include "kova/klib_szlist.h"
#include "kova/wins.h"
#include "store/Db.h"

namespace kova::test {
namespace {

constexpr const char* kFixture = R"json({
  "users": [{"name": "admin", "uid": 0, "description": "", "enabled": true}],
  "groups": [{"name": "administrators", "gid": 0, "description": "", "members": ["admin"]}],
  "domain": {
    "joined": true,
    "users": [
      {"name": "CORP\\erin", "uid": 300000, "real_name": "Erin Walsh"},
      {"name": "CORP\\frank", "uid": 300001},
      {"name": "CORP\\gus", "uid": 300002, "real_name": ""}
    ],
    "admins": {"groups": ["CORP\\Domain Admins"], "users": ["CORP\\frank"]}
  }
})json";

struct SzListFree {
  void operator()(KLIBSZLIST* l) const { KLIBCSzListFree(l); }
};
using SzListPtr = std::unique_ptr<KLIBSZLIST, SzListFree>;

SzListPtr MakeList(const std::vector<std::string>& names) {
  KLIBSZLIST* raw = KLIBCSzListAlloc(4);
  for (const std::string& n : names) EXPECT_EQ(KLIBCSzListPush(&raw, n.c_str()), 0);
  return SzListPtr(raw);
}

std::vector<std::string> Items(const KLIBSZLIST* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count; ++i) out.emplace_back(KLIBCSzListGet(list, i));
  return out;
}

using Names = std::vector<std::string>;

class DomainAdminStore : public ::testing::Test {
 protected:
  DomainAdminStore() : store_(kFixture) { store_.UseInProcess(); }

  // Both stored lists, read into fresh lists.
  void Read(Names* groups, Names* users) {
    SzListPtr g = MakeList({}), u = MakeList({});
    KLIBSZLIST* graw = g.release();
    KLIBSZLIST* uraw = u.release();
    int rc = KOVAGroupDomainAdminListGet(&graw, &uraw);
    g.reset(graw);
    u.reset(uraw);
    ASSERT_EQ(rc, 0);
    *groups = Items(g.get());
    *users = Items(u.get());
  }

  TempStore store_;
};

TEST_F(DomainAdminStore, AppendsStoredNamesToTheCallersLists) {
  SzListPtr g = MakeList({"mine"}), u = MakeList({});
  KLIBSZLIST* graw = g.release();
  KLIBSZLIST* uraw = u.release();
  EXPECT_EQ(KOVAGroupDomainAdminListGet(&graw, &uraw), 0);
  g.reset(graw);
  u.reset(uraw);
  EXPECT_EQ(Items(g.get()), (Names{"mine", "CORP\\Domain Admins"}));
  EXPECT_EQ(Items(u.get()), (Names{"CORP\\frank"}));
}

TEST_F(DomainAdminStore, SetReplacesBothListsKeepingOrder) {
  struct Case {
    Names groups, users;
  };
  const Case cases[] = {
      {{"CORP\\zeta", "CORP\\Alpha", "CORP\\mid"}, {"CORP\\erin", "CORP\\Bea"}},
      {{}, {"CORP\\only"}},
      {{"CORP\\g"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.groups) + ::testing::PrintToString(c.users));
    SzListPtr g = MakeList(c.groups), u = MakeList(c.users);
    ASSERT_EQ(KOVAWinsDomainSetAdminList(g.get(), u.get()), 0);
    Names groups, users;
    Read(&groups, &users);
    EXPECT_EQ(groups, c.groups);
    EXPECT_EQ(users, c.users);
  }
}

TEST_F(DomainAdminStore, NullListMeansEmpty) {
  SzListPtr u = MakeList({"CORP\\erin"});
  ASSERT_EQ(KOVAWinsDomainSetAdminList(nullptr, u.get()), 0);
  Names groups, users;
  Read(&groups, &users);
  EXPECT_TRUE(groups.empty());
  EXPECT_EQ(users, (Names{"CORP\\erin"}));
  ASSERT_EQ(KOVAWinsDomainSetAdminList(nullptr, nullptr), 0);
  Read(&groups, &users);
  EXPECT_TRUE(groups.empty());
  EXPECT_TRUE(users.empty());
}

TEST_F(DomainAdminStore, StoresTheFoldForCaselessLookups) {
  SzListPtr g = MakeList({"CORP\\ÉQUIPE"});
  ASSERT_EQ(KOVAWinsDomainSetAdminList(g.get(), nullptr), 0);
  kova::accounts::Session* db = nullptr;
  ASSERT_TRUE(kova::accounts::Connection(&db).ok());
  kova::accounts::Stmt s;
  ASSERT_TRUE(kova::accounts::Prepare(db, "SELECT kind, name, fold FROM domain_admins", &s).ok());
  bool row = false;
  ASSERT_TRUE(kova::accounts::Step(s.get(), &row).ok());
  ASSERT_TRUE(row);
  EXPECT_EQ(kova::accounts::ColumnText(s.get(), 0), "group");
  EXPECT_EQ(kova::accounts::ColumnText(s.get(), 1), "CORP\\ÉQUIPE");
  EXPECT_EQ(kova::accounts::ColumnText(s.get(), 2), "corp\\équipe");
}

// Fail the n-th store step for n = 1, 2, ... until a run injects nothing:
// the stored lists are always either the old ones or the new ones.
TEST_F(DomainAdminStore, FailedWriteLeavesTheOldLists) {
  Names old_groups, old_users;
  Read(&old_groups, &old_users);
  SzListPtr g = MakeList({"CORP\\a", "CORP\\b"}), u = MakeList({"CORP\\c", "CORP\\d"});
  for (StepFaultCountdown faults; faults.Next();) {
    SCOPED_TRACE(faults.n());
    const int rc = faults.Run([&] { return KOVAWinsDomainSetAdminList(g.get(), u.get()); });
    Names groups, users;
    Read(&groups, &users);
    if (!faults.fired()) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(groups, (Names{"CORP\\a", "CORP\\b"}));
      EXPECT_EQ(users, (Names{"CORP\\c", "CORP\\d"}));
      EXPECT_GT(faults.n(), 1);  // the write was failed at least once
      continue;
    }
    EXPECT_LT(rc, 0);
    EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_STORE);
    EXPECT_EQ(groups, old_groups);
    EXPECT_EQ(users, old_users);
  }
}

// Two lists read into, as by two machines whose lock files do not see each
// other, changed and written one after the other: neither change is lost.
TEST_F(DomainAdminStore, ListsWrittenFromTheSameReadLoseNeitherChange) {
  struct Lists {
    SzListPtr groups, users;
  };
  auto read = [] {
    Lists l{MakeList({}), MakeList({})};
    KLIBSZLIST* g = l.groups.release();
    KLIBSZLIST* u = l.users.release();
    EXPECT_EQ(KOVAGroupDomainAdminListGet(&g, &u), 0);
    l.groups.reset(g);
    l.users.reset(u);
    return l;
  };
  auto push = [](SzListPtr* list, const char* name) {
    KLIBSZLIST* raw = list->release();
    EXPECT_EQ(KLIBCSzListPush(&raw, name), 0);
    list->reset(raw);
  };
  Lists first = read(), second = read();
  push(&first.users, "CORP\\erin");
  push(&second.groups, "CORP\\ops");
  ASSERT_EQ(KLIBCSzListRemove(second.users.get(), 0), 0);  // CORP\frank out
  ASSERT_EQ(KOVAWinsDomainSetAdminList(first.groups.get(), first.users.get()), 0);
  ASSERT_EQ(KOVAWinsDomainSetAdminList(second.groups.get(), second.users.get()), 0);
  Names groups, users;
  Read(&groups, &users);
  EXPECT_EQ(groups, (Names{"CORP\\Domain Admins", "CORP\\ops"}));
  EXPECT_EQ(users, (Names{"CORP\\erin"}));

  // A list written once is judged against what it wrote: written again
  // without its own addition, it takes that back and keeps the other's.
  ASSERT_EQ(KLIBCSzListRemove(first.users.get(), 1), 0);  // CORP\\erin out again
  ASSERT_EQ(KOVAWinsDomainSetAdminList(first.groups.get(), first.users.get()), 0);
  Read(&groups, &users);
  EXPECT_EQ(groups, (Names{"CORP\\Domain Admins", "CORP\\ops"}));
  EXPECT_EQ(users, Names{});

  // A cleared list counts as new: it replaces the stored one whole.
  Lists third = read(), fourth = read();
  push(&third.groups, "CORP\\late");
  ASSERT_EQ(KOVAWinsDomainSetAdminList(third.groups.get(), third.users.get()), 0);
  KLIBCSzListClear(fourth.groups.get());
  push(&fourth.groups, "CORP\\only");
  ASSERT_EQ(KOVAWinsDomainSetAdminList(fourth.groups.get(), fourth.users.get()), 0);
  Read(&groups, &users);
  EXPECT_EQ(groups, (Names{"CORP\\only"}));
}

// The lists together hold at most KOVA_WINS_ADMIN_LIST_MAX names; additions
// from two machines merged must not pass that either.
TEST_F(DomainAdminStore, AMergeNeverPassesTheListLimit) {
  Names nine;
  for (int i = 0; i < 8; ++i) nine.push_back("CORP\\g" + std::to_string(i));
  SzListPtr g = MakeList(nine), u = MakeList({"CORP\\frank"});
  ASSERT_EQ(KOVAWinsDomainSetAdminList(g.get(), u.get()), 0);  // 9 names
  auto read_and_add = [](const char* name) {
    SzListPtr groups = MakeList({}), users = MakeList({});
    KLIBSZLIST* gr = groups.release();
    KLIBSZLIST* ur = users.release();
    EXPECT_EQ(KOVAGroupDomainAdminListGet(&gr, &ur), 0);
    EXPECT_EQ(KLIBCSzListPush(&ur, name), 0);
    return std::make_pair(SzListPtr(gr), SzListPtr(ur));
  };
  auto a = read_and_add("CORP\\erin");
  auto b = read_and_add("CORP\\gus");
  ASSERT_EQ(KOVAWinsDomainSetAdminList(a.first.get(), a.second.get()), 0);
  EXPECT_LT(KOVAWinsDomainSetAdminList(b.first.get(), b.second.get()), 0);
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_LIMIT);
  Names groups, users;
  Read(&groups, &users);
  EXPECT_EQ(groups.size() + users.size(), static_cast<size_t>(KOVA_WINS_ADMIN_LIST_MAX));
  EXPECT_EQ(users, (Names{"CORP\\frank", "CORP\\erin"}));
}

TEST_F(DomainAdminStore, ListGetRefusesNullLists) {
  SzListPtr keep = MakeList({});
  KLIBSZLIST* raw = keep.get();
  KLIBSZLIST* none = nullptr;
  EXPECT_LT(KOVAGroupDomainAdminListGet(nullptr, &raw), 0);
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_PARAM);
  EXPECT_LT(KOVAGroupDomainAdminListGet(&raw, &none), 0);
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_PARAM);
  EXPECT_EQ(raw->count, 0);
}

TEST_F(DomainAdminStore, RealNameGetGivesTheAccountName) {
  struct Case {
    const char* name;
    int size;
    int rc;
    const char* text;
  };
  const Case cases[] = {
      {"CORP\\erin", 493, 0, "CORP\\erin"},  // never the full name "Erin Walsh"
      {"corp\\ERIN", 493, 0, "CORP\\erin"},  // spelt as the directory spells it
      {"CORP\\frank", 493, 0, "CORP\\frank"},
      {"CORP\\nobody", 493, 0, "CORP\\nobody"},  // no such user: the name as given
      {"admin", 493, 0, "admin"},                // not a domain user
      {"CORP\\erin", 10, 0, "CORP\\erin"},     // fits exactly with its NUL
      {"CORP\\erin", 9, -1, ""},
      {"CORP\\nobody", 4, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.size));
    std::vector<char> buf(c.size, 'x');
    EXPECT_EQ(KLIBUserRealNameGet(c.name, buf.data(), c.size), c.rc);
    if (c.rc == 0) {
      EXPECT_STREQ(buf.data(), c.text);
    } else {
      EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_PARAM);
    }
  }
  char buf[8];
  EXPECT_LT(KLIBUserRealNameGet(nullptr, buf, sizeof buf), 0);
  EXPECT_LT(KLIBUserRealNameGet("admin", nullptr, 8), 0);
  EXPECT_LT(KLIBUserRealNameGet("admin", buf, 0), 0);
}

}  // namespace
}  // namespace kova::test
