/*
 * Keeps the outcome of a directory refresh in the database and in a group file on disk. A refresh
 * that worked calls WriteGroupFile first and RecordSuccess after it, so the bound flag is raised
 * only once the file is in place. For one that failed, the caller reads the record back to decide
 * about unbinding, then calls RecordFailure. Both recorders change the flag and the single
 * ldap_refresh row within one transaction.
 */
#include "ldap/RefreshState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "kova/accounts/Setup.h"
#include "kova/klib_error.h"
#include "store/Db.h"

namespace kova::accounts {

namespace {

// Must run inside the caller's open transaction, so that the flag and the ldap_refresh row change
// together.
Status SetBound(Session* db, bool bound) {
  Stmt s;
  KOVA_TRY(Prepare(db, "INSERT INTO state(key, value) VALUES('ldap_bound', ?)"
                   " ON CONFLICT(key) DO UPDATE SET value = excluded.value", &s));
  BindInt(s.get(), 1, bound ? 1 : 0);
  return Exec(s.get());
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Reads errno, so it has to run before another call can overwrite it.
Status IoFail(const std::string& what) {
  return KOVA_FAIL(KLIB_ERR_STORE, what + ": " + std::strerror(errno));
}

std::string GroupFileText(const std::vector<CacheEntry>& groups) {
  std::vector<const CacheEntry*> order;
  for (const CacheEntry& g : groups) order.push_back(&g);
  // Equal folds fall back to the exact name. The line order then does not depend on the order of
  // arrival, which SameContent needs to recognise unchanged content.
  std::sort(order.begin(), order.end(), [](const CacheEntry* a, const CacheEntry* b) {
    return a->fold != b->fold ? a->fold < b->fold : a->name < b->name;
  });
  std::string text;
  for (const CacheEntry* g : order) {
    text += g->name + ":*:" + std::to_string(g->number) + ":";
    // Staff with number 2000 and members ann and bob gives "Staff:*:2000:ann,bob"; without members
    // the line ends at the last colon.
    for (size_t i = 0; i < g->members.size(); ++i) text += (i ? "," : "") + g->members[i];
    text += "\n";
  }
  return text;
}

// A missing or unreadable file counts as different, so it leads to a fresh write and not to an
// error.
bool SameContent(const std::string& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !in.bad() && old == text;
}

}  // namespace

Status ReadRefreshRecord(Session* db, RefreshRecord* out) {
  *out = RefreshRecord();
  Stmt s;
  KOVA_TRY(Prepare(db, "SELECT last_success_ms, last_error FROM ldap_refresh WHERE id = 1", &s));
  bool row = false;
  KOVA_TRY(Step(s.get(), &row));
  // No refresh has been recorded yet: the cleared record is a valid answer, not a failure.
  if (!row) return Status::Ok();
  out->has_success = !ColumnIsNull(s.get(), 0);
  out->last_success_ms = ColumnInt(s.get(), 0);
  out->has_error = !ColumnIsNull(s.get(), 1);
  out->last_error = ColumnText(s.get(), 1);
  return Status::Ok();
}

Status RecordSuccess(Session* db, int64_t now_ms) {
  Transaction tx;
  KOVA_TRY(tx.Begin(db));
  KOVA_TRY(SetBound(db, true));
  Stmt s;
  KOVA_TRY(Prepare(db,
                   "INSERT INTO ldap_refresh(id, last_success_ms, last_attempt_ms, last_error) "
                   "VALUES(1, ?1, ?1, NULL) ON CONFLICT(id) DO UPDATE SET "
                   "last_success_ms = ?1, last_attempt_ms = ?1, last_error = NULL",
                   &s));
  BindInt(s.get(), 1, now_ms);
  KOVA_TRY(Exec(s.get()));
  return tx.Commit();
}

// Leaves last_success_ms alone, because the offline grace is measured from it. Without `unbind`
// the bound flag also keeps its value.
Status RecordFailure(Session* db, int64_t now_ms, const std::string& error, bool unbind) {
  Transaction tx;
  KOVA_TRY(tx.Begin(db));
  if (unbind) KOVA_TRY(SetBound(db, false));
  Stmt s;
  KOVA_TRY(Prepare(db,
                   "INSERT INTO ldap_refresh(id, last_attempt_ms, last_error) VALUES(1, ?1, ?2) "
                   "ON CONFLICT(id) DO UPDATE SET last_attempt_ms = ?1, last_error = ?2",
                   &s));
  BindInt(s.get(), 1, now_ms);
  BindText(s.get(), 2, error);
  KOVA_TRY(Exec(s.get()));
  return tx.Commit();
}

Status WriteGroupFile(const std::vector<CacheEntry>& groups) {
  std::string path = MapPath(kLdapGroupFile);
  if (path.empty()) return KOVA_FAIL(KLIB_ERR_STORE, "the LDAP group file has no place");
  std::string text = GroupFileText(groups);
  if (SameContent(path, text)) return Status::Ok();
  std::string dir = path.substr(0, path.rfind('/'));
  std::string temp = path + ".XXXXXX";
  // mkostemp fills in the X's inside `temp`, so the messages, rename and unlink below use the real
  // name.
  Fd out{mkostemp(temp.data(), O_CLOEXEC)};
  if (out.fd < 0) return IoFail("cannot create " + temp);
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(out.fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && fsync(out.fd) == 0;
  // The message is built before close and unlink, which may change errno.
  Status failed = ok ? Status::Ok() : IoFail("cannot write " + temp);
  if (close(out.fd) != 0 && ok) failed = IoFail("cannot write " + temp);
  // Already closed: the destructor must not close a number that may have been reused.
  out.fd = -1;
  if (!failed.ok() || rename(temp.c_str(), path.c_str()) != 0) {
    if (failed.ok()) failed = IoFail("cannot rename " + temp);
    unlink(temp.c_str());
    return failed;
  }
  Fd folder{open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd < 0 || fsync(folder.fd) != 0) return IoFail("cannot sync " + dir);
  return Status::Ok();
}

}  // namespace kova::accounts
