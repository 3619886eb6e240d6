// Group lookups by name and number: local, then domain, then LDAP.
#include <cstdlib>
#include <cstring>

#include "api/Frame.h"
#include "api/PageDelivery.h"
#include "kova/account.h"
#include "kova/klib_error.h"
#include "store/Db.h"
#include "store/Lookup.h"
#include "store/ReadSnapshot.h"
#include "store/Records.h"

namespace kova::accounts {
namespace {

// Builds the record of a found group, members included, from one snapshot.
template <typename Find>
Status LoadGroup(Find find, GroupRecordPtr* out) {
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  ReadSnapshot snapshot;
  // The row, the stamp and the member list are separate reads. The snapshot must begin before the
  // first one, or a commit in between could pair a group with members or a stamp from another
  // state of the store.
  KOVA_TRY(snapshot.Begin(db));
  GroupRow row;
  KOVA_TRY(find(db, &row));
  MemberSource source;
  source.group_id = row.id;
  source.gid = row.gid;
  KOVA_TRY(ReadStoreStamp(db, &source.stamp));
  MemberList members;
  KOVA_TRY(GroupMembers(db, row.type, row.id, &members));
  out->reset(NewGroupRecord(row.name, row.gid, row.type, std::move(members), source));
  if (!*out) return KOVA_FAIL(KLIB_ERR_NOMEM, "no memory for a group record");
  return Status::Ok();
}

// On success the caller's old record is released and replaced; on failure
// it stays as it was.
int Hand(const Status& s, GroupRecordPtr rec, GroupRecord** out) {
  if (!s.ok()) return Report(s);
  // *out is read here, so the caller must have initialised it before the call. Releasing it only
  // now, after the lookup has finished, also lets the name passed in point into the old record.
  FreeGroupRecord(*out);
  *out = rec.release();
  return 0;
}

Status Description(const char* name, AUTH_TYPE kind, char** desc, int* len) {
  if (!name || !desc) return KOVA_FAIL(KLIB_ERR_PARAM, "null argument");
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  const Key key = Key::Name(name);
  // Inside an enumeration's callback, a listed group's description comes from the page already
  // read, matched by kind and folded name. Outside one, or for a group the page does not list, the
  // store is asked.
  const PageDelivery* page = PageDelivery::Current(db);
  const std::string* listed = page ? page->Description(kind, key.fold()) : nullptr;
  // Declared outside the branch because `listed` may point into row.description, which has to live
  // until the copy is made.
  GroupRow row;
  if (!listed) {
    KOVA_TRY(Find(db, kind, key, &row));
    listed = &row.description;
  }
  // The copy comes from malloc and passes to the caller, who releases it with free. Whatever *desc
  // held before is overwritten, not freed.
  char* copy = strndup(listed->c_str(), listed->size());
  if (!copy) return KOVA_FAIL(KLIB_ERR_NOMEM, "no memory for a description");
  *desc = copy;
  // The length is optional and leaves out the terminating NUL.
  if (len) *len = static_cast<int>(listed->size());
  return Status::Ok();
}

}  // namespace
}  // namespace kova::accounts

using namespace kova::accounts;

extern "C" {

int KOVAGroupGet(const char* name, GroupRecord** rec) {
  KOVA_INJECT_OR("KOVAGroupGet", -1);
  if (!name || !rec) return Report(KOVA_FAIL(KLIB_ERR_PARAM, "null argument"));
  GroupRecordPtr found;
  std::string wanted(name);
  Status s = LoadGroup(
      [&wanted](Session* db, GroupRow* row) { return Find(db, kAnyKind, Key::Name(wanted), row); }, &found);
  return Hand(s, std::move(found), rec);
}

int KOVAGroupGetByGID(uint32_t gid, GroupRecord** rec) {
  KOVA_INJECT_OR("KOVAGroupGetByGID", -1);
  if (!rec) return Report(KOVA_FAIL(KLIB_ERR_PARAM, "null argument"));
  GroupRecordPtr found;
  Status s = LoadGroup(
      [gid](Session* db, GroupRow* row) { return Find(db, kAnyKind, Key::Number(gid), row); }, &found);
  return Hand(s, std::move(found), rec);
}

int KOVAGroupGetGID(const char* name, uint32_t* gid) {
  KOVA_INJECT_OR("KOVAGroupGetGID", -1);
  if (!name || !gid) return Report(KOVA_FAIL(KLIB_ERR_PARAM, "null argument"));
  Session* db = nullptr;
  Status s = Connection(&db);
  GroupRow row;
  // A single row answers this, so no snapshot is opened and no members are loaded. On failure *gid
  // keeps its old value.
  if (s.ok()) s = Find(db, kAnyKind, Key::Name(name), &row);
  if (!s.ok()) return Report(s);
  *gid = row.gid;
  return 0;
}

void KOVAGroupFree(GroupRecord* rec) { FreeGroupRecord(rec); }

// Asks for the local kind only, whereas KOVAGroupGet passes kAnyKind, so a name that lookup finds
// may still have no description here.
int KOVAGroupDescGet(const char* name, char** desc, int* len) {
  KOVA_INJECT_OR("KOVAGroupDescGet", -1);
  return Report(Description(name, AUTH_TYPE_LOCAL, desc, len));
}

int KOVALDAPGroupDescGet(const char* name, char** desc, int* len) {
  KOVA_INJECT_OR("KOVALDAPGroupDescGet", -1);
  return Report(Description(name, AUTH_TYPE_LDAP, desc, len));
}

}  // extern "C"
