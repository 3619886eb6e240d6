// What the host and the store guard against: requests without the token on
// every method row, files readable by others, symlinks planted at lock
// paths, names that look like paths, and SQL in names and descriptions.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/writer.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Host.h"
#include "Process.h"
#include "TempStore.h"
#include "kova/webapi.h"

namespace kova::test {
namespace {


// Starts the built host on temporary stores, sends it requests that must be refused or taken
// literally, and then looks at what is left: exported store content, file modes and folder
// listings. Tests that expect no change take a snapshot first and compare at the end, so set-up
// calls belong before the snapshot. The routes are read from the module's own table, so a new row
// is covered without editing a list. File modes and listings are taken from the file system
// directly, not from the host's answers.
std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, v);
}

// Lets a unique_ptr own a dlopen handle, so the early returns below close it too. unique_ptr does
// not call its deleter for a null handle, so a failed dlopen never reaches dlclose.
struct DlClose {
  void operator()(void* h) const { dlclose(h); }
};

// "/api/{api}/{version}/{method}" of every row the built module serves.
std::vector<std::string> ModuleRoutes() {
  std::vector<std::string> routes;
  std::unique_ptr<void, DlClose> module(dlopen(kModulePath, RTLD_NOW | RTLD_LOCAL));
  if (!module) {
    ADD_FAILURE() << dlerror();
    return routes;
  }
  auto get = reinterpret_cast<GetAPITableFunc>(dlsym(module.get(), "GetAPITable"));
  if (get == nullptr) {
    ADD_FAILURE() << "no GetAPITable";
    return routes;
  }
  // The table ends at a row whose api is null. Each route is copied into a std::string, because
  // the table belongs to the module, which is released on return. Version 1 of create in
  // KOVA.Core.Group gives "/api/KOVA.Core.Group/1/create".
  for (const APIMethodEntry* e = get(); e->api != nullptr; ++e) {
    routes.push_back(std::string("/api/") + e->api + "/" + std::to_string(e->version) + "/" +
                     e->method);
  }
  return routes;
}

// Parameters that would change something if any of them got through.
const char* const kIntruderParams = R"({"name": "intruder", "group": "administrators",
    "new_name": "intruder", "gid": 0, "uid": 0, "description": "intruder",
    "category": "domain", "list": [{"name": "CORP\\intruder", "type": "user"}]})";

// Tries every route with every bad header, then once with the real token, which shows that the 401
// came from the missing token and not from a route that does not exist.
TEST(Security, EveryApiRouteNeedsTheToken) {
  TempStore store;
  // A second module's rows are guarded the same way.
  const std::string floor = FloorModulePath();
  Host host(store, floor.empty() ? std::vector<std::string>{}
                                 : std::vector<std::string>{"--module", floor});
  std::vector<std::string> routes = ModuleRoutes();
  ASSERT_FALSE(routes.empty());
  if (!floor.empty()) routes.push_back("/api/KOVA.Bench.Floor/1/read");
  const Json::Value before = store.Export();

  std::string wrong = host.token();
  // Changes one character to one that surely differs, keeping the length, so only the token's
  // value can be the reason for the refusal.
  wrong[10] = wrong[10] == '0' ? '1' : '0';
  // Each text is the whole Authorization value; the empty one sends no header at all. Cutting at
  // 63 and adding one "0" test a token that is too short and one that is too long, so a comparison
  // of only the common prefix would show.
  const std::vector<std::pair<const char*, std::string>> bad_auth = {
      {"none", ""},
      {"wrong token", "Bearer " + wrong},
      {"lower-case scheme", "bearer " + host.token()},
      {"token alone", host.token()},
      {"basic", "Basic " + host.token()},
      {"token and more", "Bearer " + host.token() + "0"},
      {"token cut short", "Bearer " + host.token().substr(0, 63)},
      {"empty bearer", "Bearer "},
  };
  for (const std::string& route : routes) {
    for (const auto& auth : bad_auth) {
      SCOPED_TRACE(route + " with " + auth.first);
      // A new client for each attempt, so that no connection state is carried from one header to
      // the next.
      httplib::Client client("127.0.0.1", host.port());
      httplib::Headers headers;
      if (!auth.second.empty()) headers.emplace("Authorization", auth.second);
      auto res = client.Post(route, headers, kIntruderParams, "application/json");
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 401) << res->body;
      // A token in the query is not a token either.
      auto query = client.Post(route + "?token=" + host.token(), kIntruderParams,
                               "application/json");
      ASSERT_TRUE(query);
      EXPECT_EQ(query->status, 401);
    }
    // With the token the same route is served (whatever the method answers).
    EXPECT_EQ(host.Raw("POST", route, "{}", host.token()).status, 200) << route;
  }
  // Must equal the export from before the loop even though one call per route did get through:
  // those calls sent "{}" instead of kIntruderParams and so named nothing to change.
  Json::Value after = store.Export();
  EXPECT_EQ(after["groups"], before["groups"]);
  EXPECT_EQ(after["domain"], before["domain"]);
}

TEST(Security, OnlyHealthThePageAndTheApiDescriptionAreOpen) {
  TempStore store;
  Host host(store);
  for (const char* open : {"/healthz", "/", "/openapi.json"}) {
    EXPECT_EQ(host.Raw("GET", open, "", "").status, 200) << open;
  }
  // Paths never reach the file system: nothing outside the built-in set.
  const std::string store_name = store.store_path().substr(store.store_path().rfind('/') + 1);
  for (const std::string& path :
       {std::string("/../../etc/passwd"), std::string("/js/../../") + store_name,
        std::string("/%2e%2e/%2e%2e/etc/passwd"), std::string("/index.html/"),
        std::string("//etc/passwd"), std::string("/js/"), std::string("/api")}) {
    // The exact refusal may differ by path, so three statuses are accepted; what matters is that
    // no content comes back. "root:" would be the start of a line from /etc/passwd.
    HttpAnswer a = host.Raw("GET", path, "", "");
    EXPECT_TRUE(a.status == 404 || a.status == 400 || a.status == 401) << path << " " << a.status;
    EXPECT_EQ(a.body.find("root:"), std::string::npos) << path;
  }
}

// The permission bits without the file type: a regular file's 0100600 becomes 0600. Gives 0 when
// stat fails, which callers use to mean that there is no file. stat follows symlinks, so for a
// link this is the target's mode.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sets the process umask for a scope: with 0, a file made with a loose mode
// would show it.
class Umask {
 public:
  // umask returns the previous mask, so one call both sets the new one and saves the old. The mask
  // belongs to the whole process, not to this thread.
  explicit Umask(mode_t m) : old_(::umask(m)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(Security, StoreTokenAndLockFilesArePrivate) {
  if (!PgCluster().empty()) GTEST_SKIP() << "the store file's own mode: SQLite only";
  TempStore store;
  // The host makes the store itself: remove what the tool made.
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((store.store_path() + suffix).c_str());
  // Must stand before the host, which inherits the mask when it is started. Under the common mask
  // 022 a file created with 0666 would appear as 0644; with 0 the requested mode shows unchanged.
  Umask open_umask(0);
  Host host(store, {"--create-store"});
  Json::Value p(Json::objectValue);
  p["name"] = "staff";
  EXPECT_TRUE(Succeeded(host.Call("KOVA.Core.Group", "create", p)));
  Json::Value m(Json::objectValue);
  m["group"] = "staff";
  // The create call uses grouplock and the member list uses userlock, so after both calls the two
  // lock files are there for the mode checks below.
  EXPECT_TRUE(Succeeded(host.Call("KOVA.Core.Group.Member", "list", m)));

  EXPECT_EQ(ModeOf(store.store_path()), 0600u);
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string path = store.store_path() + suffix;
    // The side files need not exist at this moment, and a mode of 0 stands for an absent one.
    if (ModeOf(path) != 0) {
      EXPECT_EQ(ModeOf(path), 0600u) << path;
    }
  }
  EXPECT_EQ(ModeOf(store.root() + "/tmp"), 0700u);
  EXPECT_EQ(ModeOf(store.root() + "/tmp/grouplock"), 0600u);
  EXPECT_EQ(ModeOf(store.root() + "/tmp/userlock"), 0600u);
  // The host's token file, the only one it made in the folder.
  DIR* dir = ::opendir(store.dir().path().c_str());
  ASSERT_NE(dir, nullptr);
  int tokens = 0;
  for (dirent* e = ::readdir(dir); e != nullptr; e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // 11 is the length of "host-token-", so this compares only the prefix and accepts any ending.
    if (name.compare(0, 11, "host-token-") != 0) continue;
    ++tokens;
    EXPECT_EQ(ModeOf(store.dir().Join(name)), 0600u) << name;
  }
  ::closedir(dir);
  // Also makes sure that the loop above did check a file, since with no match it would pass
  // without testing anything.
  EXPECT_EQ(tokens, 1);
}

// Starts the host with a prepared token file; its exit status, or -1 when it
// was still running after 10 s (and was killed).
int StartWithToken(const TempStore& store, const std::string& token_file) {
  return RunHostToExit(store.dir(), {"--module", kModulePath, "--store", store.store_path(),
                                     "--root", store.root(), "--listen", "127.0.0.1:0",
                                     "--token-file", token_file})
      .status;
}

// Each mode gives the group or others at least one bit beyond 0600; 0610 gives only execute, so it
// is not enough to look at read and write.
TEST(Security, TokenFileOpenToOthersIsRefused) {
  TempStore store;
  for (mode_t mode : {0640, 0604, 0620, 0602, 0660, 0666, 0610}) {
    SCOPED_TRACE(mode);
    // std::to_string prints the mode in decimal, so 0640 gives "token-416". The name only has to
    // differ from round to round.
    const std::string token = store.dir().Join("token-" + std::to_string(mode));
    { std::ofstream(token) << std::string(64, 'e') << "\n"; }
    // Set explicitly because the process umask may strip bits when the file is created, and the
    // test would then try a stricter mode than it names.
    ASSERT_EQ(::chmod(token.c_str(), mode), 0);
    // Above 0 means that the host ended by itself with an error; the -1 for a host that kept
    // running fails here.
    EXPECT_GT(StartWithToken(store, token), 0);
    EXPECT_EQ(ModeOf(token), mode) << "the host must not loosen or fix the mode by itself";
  }
}

// One call that needs a lock, and the lock file whose place is taken by a symlink before the host
// starts.
struct PlantCase {
  const char* lock;     // lock file name under <root>/tmp
  const char* api;
  const char* method;
  const char* params;
  bool dangling;        // the link points at a file that does not exist
};

class PlantedSymlink : public ::testing::TestWithParam<PlantCase> {};

// Checks three things after the refused call: the link's target, the link itself and the stored
// groups. Any of them could have changed even though the answer was a failure.
TEST_P(PlantedSymlink, IsRefusedAndItsTargetUntouched) {
  const PlantCase& c = GetParam();
  TempStore store(R"({"users": [{"name": "admin", "uid": 0}, {"name": "ann", "uid": 1000}],
      "groups": [{"name": "administrators", "gid": 0, "members": ["admin"]},
                 {"name": "staff", "gid": 1000, "members": ["ann"]}]})");
  const std::string tmp = store.root() + "/tmp";
  ::mkdir(store.root().c_str(), 0700);
  ::mkdir(tmp.c_str(), 0700);
  // Lies outside the store's root, so the link leads out of the folder that holds the locks.
  const std::string target = store.dir().Join("elsewhere");
  if (!c.dangling) {
    { std::ofstream(target) << "precious\n"; }
    ::chmod(target.c_str(), 0644);
  }
  ASSERT_EQ(::symlink(target.c_str(), (tmp + "/" + c.lock).c_str()), 0);
  const Json::Value before = store.Export();

  Host host(store);
  const Json::Value answer = host.Call(c.api, c.method, ParseJson(c.params));
  // The refusal is reported with 3202, the same code that the write workload in OwnGroups.h counts
  // as a lock timeout.
  EXPECT_EQ(ErrorCode(answer), 3202) << answer.toStyledString();

  if (c.dangling) {
    // ModeOf follows the link, so 0 means that the target is still absent. Opening the lock path
    // with O_CREAT and following the link would have created it.
    EXPECT_EQ(ModeOf(target), 0u) << "the lock call created the link's target";
  } else {
    EXPECT_EQ(ReadFile(target), "precious\n");
    // The target was set to 0644 beforehand, so a chmod to the lock files' 0600 through the link
    // would be noticed.
    EXPECT_EQ(ModeOf(target), 0644u);
  }
  struct stat st;
  // lstat looks at the link itself; stat would report on the target, or fail for a dangling link.
  ASSERT_EQ(::lstat((tmp + "/" + c.lock).c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
  const Json::Value after = store.Export();
  EXPECT_EQ(after["groups"], before["groups"]);
}

INSTANTIATE_TEST_SUITE_P(Locks, PlantedSymlink, ::testing::Values(
    PlantCase{"grouplock", "KOVA.Core.Group", "create", R"({"name": "team"})", false},
    PlantCase{"grouplock", "KOVA.Core.Group", "list", R"({})", false},
    PlantCase{"grouplock", "KOVA.Core.Group", "delete", R"({"name": "staff"})", true},
    PlantCase{"userlock", "KOVA.Core.Group.Member", "add", R"({"group": "staff", "name": "admin"})", false},
    PlantCase{"userlock", "KOVA.Core.Group.Member", "list", R"({"group": "staff"})", true}),
    [](const auto& info) {
      // Gives names such as "grouplock_create" and "userlock_list_dangling". They must stay
      // unique, so a second row with the same lock, method and dangling value needs another part
      // in its name.
      return std::string(info.param.lock) + "_" + info.param.method +
             (info.param.dangling ? "_dangling" : "");
    });

// Every file and folder under `dir`, as paths relative to it.
void Walk(const std::string& dir, const std::string& rel, std::set<std::string>* out) {
  DIR* d = ::opendir(dir.c_str());
  // A folder that cannot be opened adds no entries of its own; its name is already in the set from
  // the caller's round.
  if (d == nullptr) return;
  for (dirent* e = ::readdir(d); e != nullptr; e = ::readdir(d)) {
    const std::string name = e->d_name;
    // Without this the recursion would enter the same folder, or its parent, again and again.
    if (name == "." || name == "..") continue;
    out->insert(rel + name);
    // A symlink has its own entry type, so links to folders are listed but not entered. The prefix
    // grows with the depth: "a/" and the name "b" give "a/b/" for the next level.
    if (e->d_type == DT_DIR) Walk(dir + "/" + name, rel + name + "/", out);
  }
  ::closedir(d);
}

TEST(Security, NamesNeverBecomePaths) {
  TempStore store;
  Host host(store);
  // Lock files and the store's own files exist once a write went through.
  Json::Value warm(Json::objectValue);
  warm["name"] = "warm";
  ASSERT_TRUE(Succeeded(host.Call("KOVA.Core.Group", "create", warm)));
  ASSERT_TRUE(Succeeded(host.Call("KOVA.Core.Group.Member", "list",
                                  ParseJson(R"({"group": "warm"})"))));
  std::set<std::string> files_before;
  Walk(store.dir().path(), "", &files_before);

  // The last name holds a backslash and the digit 0, not a NUL byte. The two touch commands would
  // leave a file named pwned if a shell ever ran them.
  const std::vector<std::string> names = {
      "..", ".", "../../x", "../root/tmp/grouplock", "/etc/passwd", "..\\..\\x", "x/../../y",
      "%2e%2e%2fx", "~", "-rf", "tmp", "grouplock", "$(touch pwned)", "`touch pwned`",
      std::string("nul\\0") + "x"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Json::Value p(Json::objectValue);
    p["name"] = name;
    const Json::Value created = host.Call("KOVA.Core.Group", "create", p);
    // Whether such a name is accepted is left open; the host only has to give a proper answer.
    // Names that were accepted are checked further down.
    ASSERT_TRUE(created["success"].isBool()) << created.toStyledString();
    Json::Value r(Json::objectValue);
    r["name"] = "warm";
    r["new_name"] = name;
    host.Call("KOVA.Core.Group", "set", r);  // rename attempts too
    // If the rename above took effect, this one turns the group back into "warm", so the next
    // round finds it again.
    Json::Value back(Json::objectValue);
    back["name"] = name;
    back["new_name"] = "warm";
    host.Call("KOVA.Core.Group", "set", back);
    Json::Value m(Json::objectValue);
    m["group"] = name;
    m["name"] = name;
    host.Call("KOVA.Core.Group.Member", "add", m);
    host.Call("KOVA.Core.Group.Member", "list", m);
    if (Succeeded(created)) {
      // Stored as sent, byte for byte.
      bool found = false;
      const Json::Value content = store.Export();
      // Searched after the renames, so it also requires that they did not take the accepted name
      // away.
      for (const Json::Value& g : content["groups"]) found = found || g["name"].asString() == name;
      EXPECT_TRUE(found);
    }
  }
  std::set<std::string> files_after;
  Walk(store.dir().path(), "", &files_after);
  // Compares the full sets, so a file that vanished fails as well as one that appeared.
  EXPECT_EQ(files_after, files_before);
}

// SQL-looking text in descriptions, group names and member names is data:
// stored and read back verbatim, and the tables are all still there.
TEST(Security, SqlInNamesAndDescriptionsIsJustText) {
  // Pasted into a quoted SQL value, the quote and parenthesis would close it, and the rest would
  // run as a statement of its own. This name enters through the store's fixture, while the group
  // name below goes in over HTTP.
  const std::string evil_user = "x'); DROP TABLE groups;--";
  Json::Value fixture = ParseJson(R"({
      "users": [{"name": "admin", "uid": 0}],
      "groups": [{"name": "administrators", "gid": 0, "members": ["admin"]},
                 {"name": "users", "gid": 101}]})");
  // Built as a value and not spliced into the JSON text above, so the writer takes care of any
  // escaping.
  Json::Value u(Json::objectValue);
  u["name"] = evil_user;
  u["uid"] = 1000;
  fixture["users"].append(u);
  TempStore store(fixture.toStyledString());
  Host host(store);

  const std::string evil_group = "o'brien' OR '1' LIKE '1";
  // Besides quotes it holds LIKE wildcards, a backslash and the four SQLite parameter forms ?1,
  // :a, @b and $c, any of which would come back altered if the text were read as SQL.
  const std::string evil_description = "x'); DROP TABLE groups;-- \" \\ %_ ?1 :a @b $c";
  Json::Value c(Json::objectValue);
  c["name"] = evil_group;
  c["description"] = evil_description;
  ASSERT_TRUE(Succeeded(host.Call("KOVA.Core.Group", "create", c)));
  Json::Value add(Json::objectValue);
  add["group"] = evil_group;
  add["name"] = evil_user;
  EXPECT_TRUE(Succeeded(host.Call("KOVA.Core.Group.Member", "add", add)));

  Json::Value get(Json::objectValue);
  get["name"] = evil_group;
  const Json::Value got = host.Call("KOVA.Core.Group", "get", get);
  ASSERT_TRUE(Succeeded(got)) << got.toStyledString();
  // Exactly one group may match. Pasted between quotes, the name would add the condition '1' LIKE
  // '1', which is true for every row, and further groups would come back.
  ASSERT_EQ(got["data"]["groups"].size(), 1u) << got.toStyledString();
  EXPECT_EQ(got["data"]["groups"][0]["name"].asString(), evil_group);
  EXPECT_EQ(got["data"]["groups"][0]["description"].asString(), evil_description);

  Json::Value members(Json::objectValue);
  members["group"] = evil_group;
  const Json::Value listed = host.Call("KOVA.Core.Group.Member", "list", members);
  ASSERT_TRUE(Succeeded(listed)) << listed.toStyledString();
  ASSERT_EQ(listed["data"]["users"].size(), 1u) << listed.toStyledString();
  EXPECT_EQ(listed["data"]["users"][0]["name"].asString(), evil_user);

  // A search text is matched as text: LIKE wildcards and quotes match only
  // themselves.
  for (const std::string& substr : {std::string("%"), std::string("_"), std::string("'"),
                                    std::string("' OR '1")}) {
    SCOPED_TRACE(substr);
    Json::Value l(Json::objectValue);
    l["substr"] = substr;
    const Json::Value page = host.Call("KOVA.Core.Group", "list", l);
    ASSERT_TRUE(Succeeded(page)) << page.toStyledString();
    // "administrators" holds no "%", so a "%" acting as a wildcard would bring that group in and
    // fail here. A page without groups passes, as only what was returned is checked.
    for (const Json::Value& g : page["data"]["groups"]) {
      EXPECT_NE(g["name"].asString().find(substr), std::string::npos) << g["name"].asString();
    }
  }

  const Json::Value content = store.Export();
  std::set<std::string> groups, users;
  for (const Json::Value& g : content["groups"]) groups.insert(g["name"].asString());
  for (const Json::Value& g : content["users"]) users.insert(g["name"].asString());
  // The exact set shows both that no group was lost and that the text created no extra one.
  EXPECT_EQ(groups, (std::set<std::string>{"administrators", "users", evil_group}))
      << Compact(content["groups"]);
  EXPECT_EQ(users, (std::set<std::string>{"admin", evil_user}));
}

}  // namespace
}  // namespace kova::test
