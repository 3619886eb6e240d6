/*
 * Brings the exported group and passwd files in line with the store and records how it went. The
 * run after a reload and the direct call share one path: the settings are read once to find the
 * file to lock, then again under the lock, with groups and users, as one snapshot. Entries are
 * selected from that snapshot, the files replaced and the report saved. The lock must come before
 * the snapshot, or an export that read older content could write last.
 */
#include "nss/Export.h"

#include <sys/types.h>

#include <string>
#include <vector>

#include "kova/accounts/Nss.h"
#include "kova/common/LogLine.h"
#include "kova/klib_error.h"
#include "nss/AtomicFile.h"
#include "nss/ExportLock.h"
#include "nss/MachineFile.h"
#include "nss/Report.h"
#include "nss/Selection.h"
#include "nss/Settings.h"
#include "store/Db.h"
#include "store/ReadSnapshot.h"

namespace kova::accounts::nss {

namespace {

constexpr const char kSource[] = "accounts/nss/Export";
constexpr const char kExportFailed[] = "%s:%d NSS export to %s failed: %s [0x%04X %s:%d]";
// Every program on the machine reads the files; only their writer changes them.
constexpr mode_t kFileMode = 0644;

// The left join gives a group without members one row whose member columns are null. Rows (7, dev,
// 1000, ann), (7, dev, 1000, bob) and (9, ops, 1001, null) become dev with two members and ops
// with none.
Status ReadGroups(Session* db, std::vector<StoredGroup>* out) {
  Stmt s;
  KOVA_TRY(Prepare(db,
                   "SELECT g.id, g.name, g.gid, m.name, m.fold FROM groups g"
                   " LEFT JOIN group_members m ON m.group_id = g.id ORDER BY g.gid, m.pos",
                   &s));
  int64_t last_id = 0;
  bool row = false;
  for (;;) {
    KOVA_TRY(Step(s.get(), &row));
    if (!row) break;
    const int64_t id = ColumnInt(s.get(), 0);
    // A changed id starts a new group, so a group's rows must follow one another. The empty check
    // covers a first group whose id equals the starting value 0.
    if (out->empty() || id != last_id) {
      last_id = id;
      out->push_back(StoredGroup{ColumnText(s.get(), 1),
                                 static_cast<uint32_t>(ColumnInt(s.get(), 2)), {}});
    }
    if (!ColumnIsNull(s.get(), 3))
      out->back().members.push_back(Member{ColumnText(s.get(), 3), ColumnText(s.get(), 4)});
  }
  return Status::Ok();
}

Status ReadUsers(Session* db, std::vector<StoredUser>* out) {
  Stmt s;
  KOVA_TRY(Prepare(db, "SELECT name, uid FROM users ORDER BY uid", &s));
  bool row = false;
  for (;;) {
    KOVA_TRY(Step(s.get(), &row));
    if (!row) return Status::Ok();
    out->push_back(StoredUser{ColumnText(s.get(), 0),
                              static_cast<uint32_t>(ColumnInt(s.get(), 1))});
  }
}

// What the store holds now, in one read transaction.
struct Snapshot {
  Settings settings;
  std::vector<StoredGroup> groups;
  std::vector<StoredUser> users;
};

// A commit between the queries cannot pair new settings with old groups. With the export off,
// groups and users stay empty, so the caller checks on() before writing.
Status ReadSnapshotOf(Session* db, Snapshot* out) {
  ReadSnapshot view;
  KOVA_TRY(view.Begin(db));
  KOVA_TRY(ReadSettings(db, &out->settings));
  if (!out->settings.on()) return Status::Ok();
  KOVA_TRY(ReadGroups(db, &out->groups));
  if (out->settings.users) KOVA_TRY(ReadUsers(db, &out->users));
  return Status::Ok();
}

void Append(const Selection& s, std::vector<NssLeftOut>* left_out) {
  left_out->insert(left_out->end(), s.left_out.begin(), s.left_out.end());
}

// Selects and writes both files; the report gets the counts as it goes.
Status WriteFiles(const Snapshot& snap, NssReport* report) {
  const Settings& set = snap.settings;
  MachineEntries machine_groups;
  KOVA_TRY(ReadMachineFile(set.system_group_file, &machine_groups));
  Selection groups = SelectGroups(snap.groups, machine_groups, set.gid_min, set.gid_max);
  // Counts go in before the write, so a failed replacement still reports what was selected.
  report->groups = groups.written;
  report->members = groups.members;
  report->out_of_range = groups.out_of_range;
  Append(groups, &report->left_out);
  KOVA_TRY(ReplaceFile(set.group_file, groups.text, kFileMode));
  if (!set.users) return Status::Ok();
  // The group file is already replaced here: a failure from now on leaves new groups beside the
  // old passwd file.
  MachineEntries machine_users;
  KOVA_TRY(ReadMachineFile(set.system_passwd_file, &machine_users));
  Selection users = SelectUsers(snap.users, machine_users, set);
  report->users_written = users.written;
  report->users_out_of_range = users.out_of_range;
  Append(users, &report->left_out);
  return ReplaceFile(set.passwd_file, users.text, kFileMode);
}

void Describe(const Settings& set, NssReport* report) {
  // Set even when the settings could not be read, so that failure is not recorded as an export
  // turned off.
  report->on = true;
  report->time = UtcNow();
  report->group_file = set.group_file;
  report->users = set.users;
  report->passwd_file = set.passwd_file;
}

// Logs a failure, and records the report either way.
Status Finish(Session* db, const Status& s, NssReport* report) {
  report->ok = s.ok();
  report->error = s.message();
  if (!s.ok())
    LogLine(LOG_ERR, kExportFailed, kSource, __LINE__, report->group_file.c_str(),
            s.message().c_str(), s.number(), s.file(), s.line());
  Status recorded = RecordReport(db, *report);
  // The export's own failure wins; a failure to record is returned when the export itself went
  // well.
  return s.ok() ? recorded : s;
}

Status Export(NssReport* report) {
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  Settings first;
  Status s = ReadSettings(db, &first);
  if (!s.ok()) {
    Describe(first, report);
    return Finish(db, s, report);
  }
  if (!first.on()) return Status::Ok();
  ExportLock lock;
  s = lock.Take(first.group_file);
  // Read under the lock: a commit before this point is in the files, and
  // one after it exports again once this export is done.
  Snapshot snap;
  if (s.ok()) s = ReadSnapshotOf(db, &snap);
  if (s.ok() && !snap.settings.on()) return Status::Ok();  // turned off meanwhile
  // After a failed lock or read the snapshot may be unfilled, so the report takes its file names
  // from the first settings.
  Describe(s.ok() ? snap.settings : first, report);
  if (s.ok()) s = WriteFiles(snap, report);
  // The lock is still held while the report is recorded, so exports of one file record in the
  // order they wrote.
  return Finish(db, s, report);
}

}  // namespace

void ExportAfterReload() {
  Session* db = nullptr;
  // Inside a caller's transaction the reload is not committed yet; whoever
  // commits it exports.
  if (!Connection(&db).ok() || InTransaction(db)) return;
  NssReport report;
  Status s = Export(&report);
  (void)s;  // logged and recorded; the caller's answer does not change
}

}  // namespace kova::accounts::nss

namespace kova::accounts {

int ExportNss(NssReport* report, std::string* error) {
  NssReport local;
  // Export writes through this pointer, so a local report stands in for null. The reset below
  // matters for a reused one: left-out entries are appended, and an export that is off fills in
  // nothing.
  if (!report) report = &local;
  *report = NssReport();
  Status s = nss::Export(report);
  if (s.ok()) return 0;
  if (error) *error = s.message();
  return s.number();
}

int NssStatusJson(std::string* json, std::string* error) {
  Session* db = nullptr;
  Status s = Connection(&db);
  if (s.ok()) s = nss::ReadReport(db, json);
  if (s.ok()) return 0;
  if (error) *error = s.message();
  return s.number();
}

}  // namespace kova::accounts
