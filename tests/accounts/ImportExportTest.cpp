// kova-accounts import/export/init: refusals name the place and change
// nothing; export -> import -> export is stable; import is atomic for
// readers in other processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StoreView.h"
#include "TempStore.h"
#include "kova/account.h"
#include "kova/accounts/Admin.h"

namespace kova::test {
namespace {

// One row of the refusal table. The json goes to the tool as its input, and message has to occur
// somewhere in stderr, so a row may give just the start of the complaint, such as "groups[0].gid:
// must be".
struct Refusal {
  std::string json;
  std::string message;  // part of the error line
};

// Reads in binary so that the comparison is of the exact bytes. A file that cannot be opened gives
// an empty string, just as an empty file does.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One store for the whole table: each refused run must leave its file
// byte for byte as it was (the tool closes the store fully, so a write that
// happened would show), and the export agrees at the end.
class ImportRefusal : public ::testing::TestWithParam<Refusal> {
 protected:
  // gtest builds a new fixture object for each row, so what the rows share has to be static and
  // made here, once, before the first of them runs.
  static void SetUpTestSuite() {
    // No row of the table names a group "keep", so an import that wrongly replaced the content
    // would lose it and show in the final export.
    store_ = new TempStore(R"json({"groups": [{"name": "keep", "gid": 7}]})json");
    before_ = new Json::Value(store_->Export());
  }
  // The last export needs the store, so the comparison comes before the deletes. It checks the
  // content as a reader sees it, where the rows compare raw bytes.
  static void TearDownTestSuite() {
    EXPECT_EQ(store_->Export(), *before_);
    delete before_;
    delete store_;
  }
  static TempStore* store_;
  static Json::Value* before_;
};
TempStore* ImportRefusal::store_ = nullptr;
Json::Value* ImportRefusal::before_ = nullptr;

// The bytes are taken anew for each row, just before its run, so a changed file is reported
// against the row that changed it and not against a later one.
TEST_P(ImportRefusal, ExitsTwoNamingThePlaceAndKeepsTheStore) {
  std::string bytes = FileBytes(store_->store_path());
  // The "-" stands where a file name would, and makes import take the JSON handed to RunCli as
  // second argument.
  CliResult r = RunCli({"--store", store_->store_path(), "--root", store_->root(), "import", "-"},
                       GetParam().json);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(FileBytes(store_->store_path()), bytes);
}

// Each message gives the path to the offending value with indexes from 0. With "a", "Staff",
// "STAFF" the complaint is at groups[2], the later of the two, and names are compared without
// regard to case. The gid 4294967295 (2^32 - 1) is out of range, while the round trip below
// imports 4294967294 as a uid.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ImportRefusal,
    ::testing::Values(
        Refusal{"", "not valid JSON"}, Refusal{"{\"groups\": [", "not valid JSON"},
        Refusal{"{} {}", "not valid JSON"}, Refusal{"[]", "must be a JSON object"},
        Refusal{R"({"group": []})", "group: unknown key"},
        Refusal{R"({"groups": {}})", "groups: must be an array"},
        Refusal{R"({"groups": [{"name": "a", "gid": 1}, {"name": "Staff", "gid": 2},
                               {"name": "STAFF", "gid": 3}]})",
                "groups[2].name: duplicate name \"STAFF\""},
        Refusal{R"({"groups": [{"name": "a", "gid": 1}, {"name": "b", "gid": 1}]})",
                "groups[1].gid: duplicate number 1"},
        Refusal{R"({"groups": [{"name": "a:b", "gid": 1}]})", "groups[0].name: invalid name"},
        Refusal{R"({"groups": [{"name": "", "gid": 1}]})", "groups[0].name: must not be empty"},
        Refusal{R"({"groups": [{"gid": 1}]})", "groups[0].name: is missing"},
        Refusal{R"({"groups": [{"name": "a"}]})", "groups[0].gid: is missing"},
        Refusal{R"({"groups": [{"name": "a", "gid": 4294967295}]})", "groups[0].gid: must be"},
        Refusal{R"({"groups": [{"name": "a", "gid": "1"}]})", "groups[0].gid: must be a whole"},
        Refusal{R"({"groups": [{"name": "a", "gid": 1.5}]})", "groups[0].gid: must be a whole"},
        Refusal{R"({"groups": [{"name": "a", "gid": 1, "members": ["x", 3]}]})",
                "groups[0].members[1]: must be a string"},
        Refusal{R"({"users": [{"name": "a", "uid": -1}]})", "users[0].uid: must be between"},
        Refusal{R"({"users": [{"name": "a", "uid": 1, "enabled": "yes"}]})",
                "users[0].enabled: must be true or false"},
        Refusal{R"({"users": [{"name": "a", "uid": 1}, {"name": "A", "uid": 2}]})",
                "users[1].name: duplicate name"},
        Refusal{R"({"ldap": {"bound": 1}})", "ldap.bound: must be true or false"},
        Refusal{R"({"ldap": {"groups": [{"name": "x", "gid": 1}, {"name": "X", "gid": 2}]}})",
                "ldap.groups[1].name: duplicate name"},
        Refusal{R"({"domain": {"groups": [{"name": "staff", "gid": 1}]}})",
                "domain.groups[0].name: must be a full name"},
        Refusal{R"({"domain": {"users": [{"name": "D\\u", "uid": 1, "real_name": 5}]}})",
                "domain.users[0].real_name: must be a string"},
        Refusal{R"({"domain": {"admins": {"groups": "x"}}})", "domain.admins.groups: must be"},
        Refusal{R"({"failures": {"KOVAGroupGett": 768}})", "failures.KOVAGroupGett: not a library"},
        Refusal{R"({"failures": {"KOVAGroupGet": "768"}})", "failures.KOVAGroupGet: must be"},
        Refusal{R"({"failures": {"KOVAGroupGet": {"number": 768, "after": 1}}})",
                "failures.KOVAGroupGet.after: only for an enumeration with a callback"},
        Refusal{R"({"failures": {"KLIBUserInfoEnum": {"number": 768, "after": -1}}})",
                "failures.KLIBUserInfoEnum.after: must be"},
        Refusal{R"({"failures": {"KLIBUserInfoEnum": {"after": 1}}})",
                "failures.KLIBUserInfoEnum.number: is missing"},
        Refusal{R"({"failures": {"KLIBUserInfoEnum": {"number": 768, "later": 1}}})",
                "failures.KLIBUserInfoEnum.later: unknown key"},
        Refusal{R"({"config": {"maxgroups": true}})", "config.maxgroups: must be a string"},
        Refusal{R"({"events": [{"event": 1, "texts": ["a"]}]})",
                "events[0].texts: must be an array of 4 strings"},
        Refusal{R"({"reloads": [{"type": "8"}]})", "reloads[0].type: must be"}));

// First checks what the import made of a sparse input, then feeds the tool's own export back into
// the same store and expects the same text again.
TEST(ImportExport, RoundTripIsStableAndKeepsEveryText) {
  // Many optional fields are left out on purpose, so the first export shows the defaults filled
  // in. The uid 4294967294 is one below the value refused as a gid in the table above.
  TempStore store(R"json({
    "config": {"maxgroups": "5", "other": 12},
    "users": [{"name": "Ann", "uid": 1000, "description": "Ann A", "enabled": false},
              {"name": "zed", "uid": 4294967294}],
    "groups": [{"name": "users", "gid": 101, "members": ["Ann", "ann", "ghost"]},
               {"name": "Équipe", "gid": 1000, "description": "Team"}],
    "ldap": {"bound": true, "groups": [{"name": "lg", "gid": 5, "members": ["lu"]}],
             "users": [{"name": "lu", "uid": 6}]},
    "domain": {"joined": true, "trust_domains": true,
               "groups": [{"name": "CORP\\staff", "gid": 2000, "ou": "Staff",
                           "email": "s@corp", "members": ["CORP\\erin"]}],
               "users": [{"name": "CORP\\erin", "uid": 3000}],
               "admins": {"groups": ["CORP\\staff"], "users": ["CORP\\erin", "x"]}},
    "failures": {"KOVALDAPIsBinded": 768, "KLIBUserInfoEnum": {"number": 256, "after": 2}},
    "events": [{"event": 7, "texts": ["a", "b", "c", "d"]},
               {"facility": 3, "level": 4, "event": 8, "texts": ["", "", "", ""]}],
    "reloads": [{"type": 8}, {"type": 3}]
  })json");
  Json::Value first = store.Export();
  // A config number is accepted and comes back as text: 12 becomes "12". A boolean there is
  // refused, as the table above shows.
  EXPECT_EQ(first["config"]["other"], "12");
  EXPECT_EQ(first["users"][1]["description"], "");
  EXPECT_EQ(first["users"][1]["enabled"], true);
  // Member lists are kept as given: "Ann" and "ann" are not merged although user names differing
  // just in case are duplicates, and "ghost" stays although no such user exists. Order counts in
  // this comparison.
  EXPECT_EQ(first["groups"][0]["members"], ParseJson(R"(["Ann", "ann", "ghost"])"));
  // Being const, dg reads a missing key as null instead of adding it to first, so the checks below
  // cannot create what they look for.
  const Json::Value& dg = first["domain"]["groups"][0];
  EXPECT_EQ(dg["domain"], "CORP");  // from the full name
  EXPECT_EQ(dg["description"], "");
  EXPECT_EQ(dg["managedby"], "");
  EXPECT_EQ(first["domain"]["users"][0]["real_name"], "");
  EXPECT_EQ(first["domain"]["building"], false);
  EXPECT_EQ(first["events"][1]["facility"], 3);
  // Indexing a non-const Json::Value adds the missing key, so absence has to be asked with
  // isMember.
  EXPECT_FALSE(first["events"][0].isMember("facility"));
  // The reloads went in as 8, then 3, so finding 3 second shows that they keep their order and are
  // not sorted by type.
  EXPECT_EQ(first["reloads"][1]["type"], 3);
  // A failure without "after" is exported as a bare number, one with it as an object. Json::Value
  // compares objects by key, so the order in which the keys were written does not matter.
  EXPECT_EQ(first["failures"],
            ParseJson(R"({"KLIBUserInfoEnum": {"after": 2, "number": 256}, "KOVALDAPIsBinded": 768})"));

  CliResult text1 = RunCli({"--store", store.store_path(), "--root", store.root(), "export"});
  store.Import(text1.out);
  CliResult text2 = RunCli({"--store", store.store_path(), "--root", store.root(), "export"});
  // The raw text is compared, not the parsed JSON, so a change in key order or formatting between
  // the two exports fails too.
  EXPECT_EQ(text2.out, text1.out);
}

// Compares a store made by init with one made by importing kInitFixture. The checks on the content
// itself are needed as well, since two stores could agree and both be wrong.
TEST(ImportExport, InitMakesTheBuiltInContent) {
  TempStore made;  // init only
  TempDir dir;
  CliResult r = RunCli({"--store", dir.Join("s.db"), "import", "-"}, kInitFixture);
  ASSERT_EQ(r.status, 0) << r.err;
  CliResult exported = RunCli({"--store", dir.Join("s.db"), "export"});
  EXPECT_EQ(ParseJson(exported.out), made.Export());
  Json::Value content = made.Export();
  EXPECT_EQ(content["groups"].size(), 3u);
  EXPECT_EQ(content["groups"][0]["members"][0], "admin");
  EXPECT_EQ(content["users"][1]["name"], "guest");
  EXPECT_EQ(content["users"][1]["enabled"], false);
}

TEST(ImportExport, ImportCreatesAMissingStoreWithOwnerOnlyMode) {
  TempDir dir;
  std::string path = dir.Join("new.db");
  CliResult r = RunCli({"--store", path, "import", "-"}, R"({"groups": [{"name": "g", "gid": 3}]})");
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: 0600 is read and write for the
  // owner and nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A refused import does not create one.
  r = RunCli({"--store", dir.Join("other.db"), "import", "-"}, "[");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(stat(dir.Join("other.db").c_str(), &st), 0);
  // Exporting from a store that does not exist ends with 1, unlike refused input and usage errors,
  // which end with 2.
  r = RunCli({"--store", dir.Join("other.db"), "export"});
  EXPECT_EQ(r.status, 1);
}

// The cases are: no arguments, init without --store, no command, an unknown command, import
// without its file argument, export with one too many, and --store without a value. So import does
// not fall back to standard input by itself; it has to be given "-".
TEST(ImportExport, UsageErrorsExitTwo) {
  TempDir dir;
  const std::vector<std::vector<std::string>> cases = {
      {}, {"init"}, {"--store", dir.Join("s.db")}, {"--store", dir.Join("s.db"), "frob"},
      {"--store", dir.Join("s.db"), "import"}, {"--store", dir.Join("s.db"), "export", "x"},
      {"--store"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage"), std::string::npos);
  }
}

// Readers in this process see the old or the new member list, never a mix
// and never a missing group, while another process imports again and again.
TEST(ImportExport, ReadersNeverSeeAHalfImport) {
  // The two lists differ in both length and first member, so a mix can be told from either: two
  // members starting with "p", or three starting with "x", counts as bad.
  const std::string a = R"({"groups": [{"name": "alpha", "gid": 1, "members": ["x", "y"]}]})";
  const std::string b =
      R"({"groups": [{"name": "alpha", "gid": 1, "members": ["p", "q", "r"]},
                     {"name": "beta", "gid": 2}]})";
  TempStore store(a);
  // KOVAGroupGet takes no store argument, so the process has to be set to this store before the
  // reader starts.
  store.UseInProcess();
  std::atomic<bool> done{false};
  std::atomic<int> bad{0}, reads{0};
  std::thread reader([&] {
    while (!done) {
      GroupRecord* rec = nullptr;
      // Both contents hold "alpha", so a failed lookup at any moment is an error. It does not
      // count as a read.
      if (KOVAGroupGet("alpha", &rec) != 0) {
        ++bad;
        continue;
      }
      // The member list ends with a null pointer, so the count needs no separate length, and an
      // empty list has null at index 0.
      int n = 0;
      while (rec->members[n]) ++n;
      std::string first = rec->members[0] ? rec->members[0] : "";
      if (!((n == 2 && first == "x") || (n == 3 && first == "p"))) ++bad;
      KOVAGroupFree(rec);
      ++reads;
    }
  });
  // The store starts with a, so the first import (i = 0) writes b, and from then on each one
  // changes the content. With the same content twice in a row there would be no switch to observe.
  for (int i = 0; i < 10; ++i) store.Import(i % 2 ? a : b);
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  // Without at least one successful read, a count of zero bad ones would prove nothing.
  EXPECT_GT(reads.load(), 0);
}

// An import held open inside its transaction: it stops at its first
// written entry until Release().
class HeldImport {
 public:
  // Reading and checking the file happens on the caller's thread, before the import thread exists.
  // What is left to hold open is the write alone.
  HeldImport(const std::string& path, accounts::ImportMode mode) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string error;
    EXPECT_EQ(accounts::ReadImportFile(fd, &file_, &error), 0) << error;
    close(fd);
    // The thread is started in the body, not in the initializer list: thread_ is declared before
    // the mutex, the condition variable and the flags, and the callback uses all of those.
    thread_ = std::thread([this, mode] {
      std::string error;
      // Passes this as the context that Written gets back. The thread also uses file_, so the
      // object has to stay in place until the thread is joined.
      rc_ = accounts::WriteImportFile(*file_, mode, &error, &HeldImport::Written, this);
      EXPECT_EQ(rc_, 0) << error;
    });
  }
  // Releases before joining, because an import still held in Written would make join wait forever.
  // A second Release after the test's own is harmless, as it sets the same flag again.
  ~HeldImport() {
    Release();
    thread_.join();
  }

  // Whether the import reached its first entry within 30 s.
  bool WaitInside() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers an import that got inside before this wait began, whose notification
    // has already passed. On timeout the result is the current value of inside_.
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return inside_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is not reset, so callbacks for later entries pass straight through and the import
    // runs on to its end.
    released_ = true;
    changed_.notify_all();
  }

 private:
  // Runs on the import thread, from within the write, so blocking here keeps the write unfinished.
  // It is static because it is passed as a plain function pointer, and finds its object through
  // context.
  static void Written(void* context, uint64_t, uint64_t) {
    auto* self = static_cast<HeldImport*>(context);
    std::unique_lock<std::mutex> lock(self->mutex_);
    self->inside_ = true;
    self->changed_.notify_all();
    // Waiting gives up the mutex, which lets WaitInside see inside_ and Release set released_.
    self->changed_.wait(lock, [self] { return self->released_; });
  }

  accounts::ImportFilePtr file_;
  std::thread thread_;
  int rc_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool inside_ = false;
  bool released_ = false;
};

// What another connection reads of the groups: "name:gid:first member".
std::string Groups() {
  std::string out;
  for (const char* name : {"alpha", "beta"}) {
    GroupRecord* rec = nullptr;
    // A group that is not there is left out of the text and is no failure, so "beta" appears just
    // once an import has added it.
    if (KOVAGroupGet(name, &rec) != 0) continue;
    out += std::string(out.empty() ? "" : " ") + rec->name + ":" + std::to_string(rec->gid) +
           ":" + (rec->members[0] ? rec->members[0] : "");
    KOVAGroupFree(rec);
  }
  // The total also counts groups not listed by name. With "administrators" and "alpha" in the
  // store the text is "alpha:1:x total 2".
  return out + " total " + std::to_string(KOVAGroupTotalNum(AUTH_TYPE_LOCAL));
}

// On PostgreSQL, the table locks held by other sessions that are stronger
// than a row write's own ("table mode, ..."): such a lock (DDL, say) would
// stop readers or other writers for as long as it is held.
std::string StrongTableLocks(const std::string& store) {
  // The embedded store has no such table locks to ask for, so the answer there is the empty
  // string, the same as for no strong locks.
  StoreView view(store);
  if (view.embedded()) return "";
  std::string out;
  // The query leaves out its own session, whose locks say nothing about the import, and other
  // databases on the same server, since pg_locks covers them all.
  for (const StoreView::Row& row : view.Query(
           "SELECT c.relname, l.mode FROM pg_locks l JOIN pg_class c ON c.oid = l.relation"
           " WHERE l.locktype = 'relation' AND l.pid <> pg_backend_pid()"
           " AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database())"
           " AND l.mode NOT IN ('AccessShareLock', 'RowShareLock', 'RowExclusiveLock')"
           " ORDER BY 1, 2"))
    out += (out.empty() ? "" : ", ") + row[0].value_or("") + " " + row[1].value_or("");
  return out;
}

// An import, whole or merged, keeps the old content readable on other
// connections (other hosts) until it commits: it takes no table lock
// beyond its row writes', and its counts are right once it commits.
class ImportUnderway : public ::testing::TestWithParam<accounts::ImportMode> {};

// The order is fixed by promises: the reader reads once, the import then stops inside its
// transaction, the reader reads again, and only after that is the import released. Sleeping
// instead would leave it to chance whether the second read falls within the transaction.
TEST_P(ImportUnderway, OtherConnectionsReadTheOldContentPromptly) {
  TempStore store(R"json({"users": [{"name": "admin", "uid": 0}, {"name": "x", "uid": 1}],
    "groups": [{"name": "administrators", "gid": 0, "members": ["admin"]},
               {"name": "alpha", "gid": 1, "members": ["x"]}]})json");
  store.UseInProcess();
  const std::string file = store.dir().Join("next.json");
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before HeldImport opens it.
  std::ofstream(file) << R"json({"users": [{"name": "admin", "uid": 0}, {"name": "y", "uid": 2}],
    "groups": [{"name": "administrators", "gid": 0, "members": ["admin"]},
               {"name": "alpha", "gid": 1, "members": ["y"]}, {"name": "beta", "gid": 2}]})json";
  // A thread of its own is a connection of its own, opened before the
  // import begins, as a serving host's are.
  std::promise<std::string> before, during;
  std::promise<void> read_again;
  std::thread reader([&] {
    before.set_value(Groups());
    read_again.get_future().wait();
    during.set_value(Groups());
  });
  // Waiting for this value makes sure that the reader has used its connection before the import
  // starts. The two groups in the total are "administrators" and "alpha".
  EXPECT_EQ(before.get_future().get(), "alpha:1:x total 2");
  {
    // The block bounds the import's life: leaving it joins the import thread, so the write has
    // finished before the new content is checked below.
    HeldImport import(file, GetParam());
    // EXPECT and not ASSERT: returning here would leave the reader waiting for read_again, and
    // destroying a std::thread that was not joined ends the process.
    EXPECT_TRUE(import.WaitInside());
    std::future<std::string> read = during.get_future();
    read_again.set_value();
    // The wait has to end before Release, or a read that was blocked by the import could still
    // finish in time. The limit turns a blocked read into a failure instead of a hang.
    EXPECT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "a read waited for the import";
    EXPECT_EQ(StrongTableLocks(store.store_path()), "");
    import.Release();
    EXPECT_EQ(read.get(), "alpha:1:x total 2");
  }
  reader.join();
  // Runs on a new thread, hence on a new connection. The file names both groups the store had and
  // adds "beta", so replacing and merging give the same text. "beta" has no members, so nothing
  // follows its second colon.
  EXPECT_EQ(std::async(std::launch::async, Groups).get(), "alpha:1:y beta:2: total 3");
  EXPECT_EQ(WrongRowCounts(store.store_path()), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, ImportUnderway,
                         ::testing::Values(accounts::ImportMode::kReplace,
                                           accounts::ImportMode::kMerge),
                         [](const auto& info) {
                           // gtest allows only letters, digits and underscores in these names, and
                           // they have to differ within the suite.
                           return info.param == accounts::ImportMode::kReplace ? "Whole"
                                                                               : "Merged";
                         });

}  // namespace
}  // namespace kova::test
