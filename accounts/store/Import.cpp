// Import: read and judge the whole file first (store/ImportRead.cpp), then
// replace the store's content in one BEGIN IMMEDIATE transaction.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/accounts/Admin.h"
#include "kova/klib_error.h"
#include "store/ConfigWrite.h"
#include "store/ContentRows.h"
#include "store/Db.h"
#include "store/DomainAdmin.h"
#include "store/Events.h"
#include "store/GroupRows.h"
#include "store/ImportContent.h"
#include "store/ImportMerge.h"
#include "store/ImportRules.h"
#include "store/LogWrites.h"
#include "store/RowCounts.h"
#include "store/UserWrite.h"

namespace kova::accounts {

// What an ImportFilePtr points to: content that ReadImportFile has already judged, so a caller can
// read once and hand it to WriteImportFile later.
struct ImportFile {
  ImportData data;
};

namespace {

// The views point into the strings of `names`, so that vector must outlive their use; here it
// belongs to the ImportData, which stays unchanged during the write.
std::vector<std::string_view> Views(const std::vector<std::string>& names) {
  return std::vector<std::string_view>(names.begin(), names.end());
}

// Counts the entries written and tells the caller's progress function.
class Progress {
 public:
  Progress(ImportProgress fn, void* context, uint64_t total)
      : fn_(fn), context_(context), total_(total) {}
  // Called inside the open transaction, right after an entry's rows go in, so an entry already
  // reported can still be undone by a later failure. The count goes up even when the caller gave
  // no function.
  void Tick() {
    ++written_;
    if (fn_ != nullptr) fn_(context_, written_, total_);
  }

 private:
  ImportProgress fn_;
  void* context_;
  uint64_t total_;
  uint64_t written_ = 0;
};

// Local or LDAP groups with their members.
Status WriteGroups(Session* db, AUTH_TYPE type, const std::vector<ImportGroup>& groups,
                   Progress* progress) {
  for (const ImportGroup& g : groups) {
    // InsertGroupRow fills this with the new row's id, which the member rows need, so the group
    // goes in first.
    int64_t id = 0;
    KOVA_TRY(InsertGroupRow(db, type, g.name, g.gid, g.description, &id));
    KOVA_TRY(InsertMemberRows(db, type, id, Views(g.members)));
    progress->Tick();
  }
  return Status::Ok();
}

// Every row goes through the store's own row writers. When the result
// would break a rule of the store, nothing is written and *refused lists
// the problems.
Status Replace(Session* db, const ImportData& c, std::string* refused, Progress* progress) {
  // Judging inside the same transaction as the writing means that the content judged is the
  // content replaced. A return before the commit, KOVA_TRY's included, leaves the store as it was.
  Transaction tx;
  KOVA_TRY(tx.Begin(db));
  ImportProblems problems;
  KOVA_TRY(JudgeBuiltinGroups(db, c, &problems));
  // The stored groups are about to go, so the number to judge is that of the file's local groups
  // alone; a merge has to add its new groups to the stored count.
  KOVA_TRY(JudgeGroupLimit(db, c, true, static_cast<int64_t>(c.groups.size()), &problems));
  if (!problems.empty()) {
    *refused = problems.Text();
    // Ok here means that the store worked, not that anything was written; Write tells the two
    // apart by whether *refused is empty.
    return Status::Ok();
  }
  // Pause and resume enclose the clearing and all the inserts, so a new kind of row belongs
  // between them, ahead of the commit.
  KOVA_TRY(PauseRowCounts(db));
  KOVA_TRY(ClearContentTables(db));
  for (const auto& [key, value] : c.config) KOVA_TRY(WriteConfigRow(db, key, value));
  for (const auto& [key, value] : c.state) KOVA_TRY(WriteStateFlag(db, key, value));
  for (const ImportUser& u : c.users) {
    KOVA_TRY(InsertLocalUserRow(db, u.name, u.uid, u.description, u.enabled));
    progress->Tick();
  }
  KOVA_TRY(WriteGroups(db, AUTH_TYPE_LOCAL, c.groups, progress));
  for (const ImportUser& u : c.ldap_users) {
    KOVA_TRY(InsertLdapUserRow(db, u.name, u.uid));
    progress->Tick();
  }
  KOVA_TRY(WriteGroups(db, AUTH_TYPE_LDAP, c.ldap_groups, progress));
  for (const ImportUser& u : c.domain_users) {
    KOVA_TRY(InsertDomainUserRow(db, u.name, u.uid, u.real_name));
    progress->Tick();
  }
  for (const ImportDomainGroup& dg : c.domain_groups) {
    int64_t id = 0;
    KOVA_TRY(InsertDomainGroupRow(db, dg.group.name, dg.group.gid, dg.fields, &id));
    KOVA_TRY(InsertMemberRows(db, AUTH_TYPE_DOMAIN, id, Views(dg.group.members)));
    progress->Tick();
  }
  KOVA_TRY(WriteDomainAdminRows(db, c.admin_groups, c.admin_users));
  for (const ImportFailure& f : c.failures) KOVA_TRY(WriteFailureRow(db, f.name, f.number, f.after));
  for (const EventRow& e : c.events) KOVA_TRY(InsertEvent(db, e));
  for (int64_t type : c.reloads) KOVA_TRY(InsertReload(db, type));
  KOVA_TRY(ResumeRowCounts(db));
  return tx.Commit();
}

// No description keys: absent texts read as "".
constexpr const char kInitContent[] = R"json({
  "config": {},
  "users": [
    {"name": "admin", "uid": 0, "enabled": true},
    {"name": "guest", "uid": 65534, "enabled": false}
  ],
  "groups": [
    {"name": "administrators", "gid": 0, "members": ["admin"]},
    {"name": "everyone", "gid": 100},
    {"name": "users", "gid": 101}
  ],
  "ldap": {"bound": false},
  "domain": {"joined": false, "building": false, "trust_domains": false}
}
)json";

// Must count the same lists whose loops call Tick, or the last report would not match the total.
// For kInitContent that is 2 users + 3 groups = 5; config, state, failures, events and reloads do
// not count.
uint64_t Entries(const ImportData& c) {
  return c.users.size() + c.groups.size() + c.ldap_users.size() + c.ldap_groups.size() +
         c.domain_users.size() + c.domain_groups.size();
}

int Write(const ImportData& content, ImportMode mode, std::string* error, ImportProgress fn,
          void* context) {
  std::string ignored;
  if (!error) error = &ignored;
  Progress progress(fn, context, Entries(content));
  Session* db = nullptr;
  std::string refused;
  Status s = Connection(&db);
  // The reader only notes where a NUL stands, as it does not know which store will take the
  // content. Here that is known, and the refusal comes before a transaction starts.
  if (s.ok() && !db->Embedded() && !content.nul_places.empty()) {
    ImportProblems nul;
    for (const std::string& place : content.nul_places)
      nul.Add(place, "holds a NUL character, which a server's store cannot hold");
    *error = nul.Text();
    return KLIB_ERR_PARAM;
  }
  if (s.ok() && mode == ImportMode::kMerge)
    s = MergeImport(db, content, &refused, [&progress] { progress.Tick(); });
  else if (s.ok())
    s = Replace(db, content, &refused, &progress);
  if (s.ok() && !refused.empty()) {
    *error = refused;
    return KLIB_ERR_PARAM;
  }
  if (!s.ok()) {
    *error = "cannot write the store: " + s.message();
    return s.number();
  }
  return 0;
}

}  // namespace

const char* InitContent() { return kInitContent; }

// Judges the file by itself and drops the content. Rules that need the store, such as the group
// limit, are judged in Replace or MergeImport, so a text that passes here can still be refused.
int CheckImportJson(const std::string& text, std::string* error) {
  std::string ignored;
  ImportData content;
  TextSource source(text);
  return ReadImport(source, &content, error ? error : &ignored);
}

int ImportJson(const std::string& text, std::string* error) {
  return ImportJson(text, error, nullptr, nullptr);
}

int ImportJson(const std::string& text, std::string* error, ImportProgress fn, void* context) {
  std::string ignored;
  if (!error) error = &ignored;
  ImportData content;
  TextSource source(text);
  if (int rc = ReadImport(source, &content, error)) return rc;
  return Write(content, ImportMode::kReplace, error, fn, context);
}

int ReadImportFile(int fd, ImportFilePtr* out, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (!out) {
    *error = "no place for the import given";
    return KLIB_ERR_PARAM;
  }
  ImportFilePtr file(new ImportFile);
  FdSource source(fd);
  // *out is set only after a good read; on a failure the half-filled content goes with `file` and
  // the caller's pointer stays as it was.
  if (int rc = ReadImport(source, &file->data, error)) return rc;
  *out = std::move(file);
  return 0;
}

void FreeImportFile(ImportFile* file) { delete file; }

int WriteImportFile(const ImportFile& file, ImportMode mode, std::string* error,
                    ImportProgress progress, void* context) {
  return Write(file.data, mode, error, progress, context);
}

// The built-in text takes the same path as any import, in replace mode, so what the content tables
// held before is lost.
int InitStore(std::string* error) { return ImportJson(kInitContent, error); }

}  // namespace kova::accounts
