// One directory refresh, start to end; see kova/accounts/Ldap.h.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <future>
#include <system_error>

#include "kova/accounts/Ldap.h"
#include "kova/accounts/ServerLocks.h"
#include "kova/accounts/Setup.h"
#include "kova/klib_error.h"
#include "ldap/CacheWriter.h"
#include "ldap/Connection.h"
#include "ldap/PagedSearch.h"
#include "ldap/RefreshState.h"
#include "ldap/Settings.h"
#include "store/Db.h"
#include "store/Lookup.h"
#include "store/ReadSnapshot.h"
#include "store/RowCounts.h"

namespace kova::accounts {

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// What holds a server store's refresh lock: a session advisory lock of the
// connection, which the server drops with the connection.
constexpr const char* kTakeServerLock = KOVA_PG_TAKE_REFRESH_LOCK;
constexpr const char* kDropServerLock = KOVA_PG_DROP_REFRESH_LOCK;

// Holds the store's refresh lock, so refreshes from the tool and from hosts
// on the same store take turns: on the embedded engine a flock on a file
// beside the store; on a server, which several machines share and which has
// no folder here, the lock above on this thread's connection.
class RefreshLock {
 public:
  RefreshLock() = default;
  RefreshLock(const RefreshLock&) = delete;
  RefreshLock& operator=(const RefreshLock&) = delete;
  ~RefreshLock() {
    if (fd_ >= 0) close(fd_);  // close() drops the flock
    if (!server_) return;
    // The lock lives on the connection it was taken on; one lost (and
    // replaced) meanwhile took it with it.
    Session* now = nullptr;
    if (Connection(&now).ok() && now == server_) static_cast<void>(now->ExecSql(kDropServerLock));
  }
  bool Take(Session* db, const std::string& store) {
    if (!db->Embedded()) {
      if (!db->ExecSql(kTakeServerLock).ok()) return false;
      server_ = db;
      return true;
    }
    fd_ = open((store + ".ldap-refresh").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return false;
    while (flock(fd_, LOCK_EX) != 0)
      if (errno != EINTR) return false;
    return true;
  }

 private:
  int fd_ = -1;
  Session* server_ = nullptr;
};

Outcome Read(LDAP* ld, const std::string& base, const std::string& filter,
             const EntryAttributes& attrs, const LdapSettings& s, std::vector<RawEntry>* out) {
  SearchQuery query;
  query.base = base;
  query.filter = filter;
  query.attributes = RequestedAttributes(attrs);
  query.page_size = s.page_size;
  query.timeout_ms = s.timeout_ms;
  return PagedSearch(ld, query, [&](LDAPMessage* e) { out->push_back(ReadEntry(ld, e, attrs)); });
}

Outcome StoreFailure(const Status& s) {
  return Outcome::Fail(LdapFailure::kStore, "store failed: " + s.message());
}

struct Cache {
  std::vector<CachedRow> users;
  std::vector<CachedRow> groups;
};

// On the calling thread's own connection, in one read transaction.
Status ReadWholeCache(Cache* out) {
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  ReadSnapshot view;
  KOVA_TRY(view.Begin(db));
  KOVA_TRY(ReadCache(db, CacheKind::kUsers, &out->users));
  return ReadCache(db, CacheKind::kGroups, &out->groups);
}

// Reads the directory whole, then writes the cache, the group file and the
// success.
Outcome Refresh(Session* db, const LdapSettings& s, LdapRefreshResult* out) {
  LdapPtr ld;
  Outcome step = Connect(s, &ld);
  if (!step.ok()) return step;
  // The cache is read on a thread of its own while the directory is read:
  // a no-change refresh then costs little more than the read. (Only this
  // refresh writes the cache; the refresh lock is held.) The future waits
  // for the thread on every path; without a thread the cache is read after.
  Cache cache;
  std::future<Status> cache_read;
  try {
    cache_read = std::async(std::launch::async, ReadWholeCache, &cache);
  } catch (const std::system_error&) {
  }
  const EntryAttributes user_attributes{"uid", "uidNumber", false, s.rfc2307bis};
  const EntryAttributes group_attributes{"cn", "gidNumber", true, s.rfc2307bis};
  std::vector<RawEntry> users, groups;
  step = Read(ld.get(), s.user_base, s.user_filter, user_attributes, s, &users);
  if (step.ok()) step = Read(ld.get(), s.group_base, s.group_filter, group_attributes, s, &groups);
  if (!step.ok()) return step;
  ld.reset();  // the directory is not needed past this point

  DirectoryContent content = MapEntries(groups, users, {s.rfc2307bis, s.domain});
  std::vector<RawEntry>().swap(groups);  // what was read is not needed past the mapping
  std::vector<RawEntry>().swap(users);
  out->skipped = content.skipped;
  CacheChanges changes;
  Status st = cache_read.valid() ? cache_read.get() : ReadWholeCache(&cache);
  if (st.ok()) st = WriteCache(db, CacheKind::kUsers, std::move(cache.users), content.users, &changes);
  if (st.ok()) st = WriteCache(db, CacheKind::kGroups, std::move(cache.groups), content.groups, &changes);
  if (st.ok()) st = WriteGroupFile(content.groups);
  if (st.ok()) st = RecordSuccess(db, NowMs());
  if (!st.ok()) return StoreFailure(st);
  out->added = changes.added;
  out->changed = changes.changed;
  out->removed = changes.removed;
  out->longest_batch_us = changes.longest_batch_us;
  out->groups = static_cast<int64_t>(content.groups.size());
  out->users = static_cast<int64_t>(content.users.size());
  return Outcome::Ok();
}

// Refused credentials unbind at once; anything else only once the grace
// since the last success has passed.
bool Unbinds(const Outcome& failure, const RefreshRecord& record, const LdapSettings& s,
             int64_t now_ms) {
  if (failure.kind() == LdapFailure::kRefused) return true;
  if (!record.has_success) return true;
  return now_ms - record.last_success_ms > static_cast<int64_t>(s.offline_grace_s) * 1000;
}

int NumberFor(LdapFailure kind) {
  switch (kind) {
    case LdapFailure::kSettings: return KLIB_ERR_PARAM;
    case LdapFailure::kStore: return KLIB_ERR_STORE;
    default: return KLIB_ERR_NOT_FOUND;
  }
}

std::string Iso8601(int64_t ms) {
  time_t t = static_cast<time_t>(ms / 1000);
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

int RefreshLdap(LdapRefreshResult* out) {
  *out = LdapRefreshResult();
  auto start = std::chrono::steady_clock::now();
  auto finish = [&](int rc) {
    out->elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start).count();
    return rc;
  };
  Session* db = nullptr;
  Status st = Connection(&db);
  if (!st.ok()) {
    out->error = "store failed: " + st.message();
    return finish(st.number());
  }
  RefreshLock lock;
  if (!lock.Take(db, StorePath())) {
    out->error = "the store's refresh lock cannot be taken";
    return finish(KLIB_ERR_LOCK);
  }
  LdapSettings settings;
  st = ReadLdapSettings(db, &settings);
  if (!st.ok()) {
    out->error = "store failed: " + st.message();
    return finish(st.number());
  }
  Outcome done = Refresh(db, settings, out);
  if (done.ok()) return finish(0);
  out->error = done.message();
  if (done.kind() != LdapFailure::kStore) {
    RefreshRecord record;
    int64_t now = NowMs();
    st = ReadRefreshRecord(db, &record);
    if (st.ok()) st = RecordFailure(db, now, done.message(), Unbinds(done, record, settings, now));
    if (!st.ok()) out->error += "; and the store failed: " + st.message();
  }
  return finish(NumberFor(done.kind()));
}

int ReadLdapStatus(LdapStatus* out, std::string* error) {
  *out = LdapStatus();
  Session* db = nullptr;
  RefreshRecord record;
  ReadSnapshot view;  // the counts and the state of one moment
  Status st = Connection(&db);
  if (st.ok()) st = view.Begin(db);
  if (st.ok()) st = ReadState(db, "ldap_bound", &out->bound);
  if (st.ok()) st = ReadRowCount(db, "ldap_groups", &out->groups);
  if (st.ok()) st = ReadRowCount(db, "ldap_users", &out->users);
  if (st.ok()) st = ReadRefreshRecord(db, &record);
  if (!st.ok()) {
    if (error) *error = st.message();
    return st.number();
  }
  out->has_success = record.has_success;
  if (record.has_success) out->last_success = Iso8601(record.last_success_ms);
  out->has_error = record.has_error;
  out->last_error = record.last_error;
  return 0;
}

int LdapRefreshSeconds() {
  Session* db = nullptr;
  LdapSettings settings;
  Status st = Connection(&db);
  if (st.ok()) st = ReadLdapSettings(db, &settings);
  if (!st.ok()) return -1;
  return settings.uri.empty() ? 0 : settings.refresh_s;
}

}  // namespace kova::accounts
