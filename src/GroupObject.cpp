/*
 * Turns group records into the Json objects the handlers answer with. Lookups by name and by gid
 * both end in GroupObject, which writes its output only after the description is read, so a false
 * return leaves it untouched.
 */
#include "GroupObject.h"

#include "Log.h"
#include "NameKind.h"
#include "Owned.h"
#include "ParamRead.h"

bool GroupObject(const GroupRecord& group, Json::Value* out) {
  MallocText desc;
  // A name that is not local skips the lookup and gets an empty description.
  if (IsLocalName(group.name)) {
    int rc = 0;
    desc = GetGroupDesc(group.name, &rc);
    if (rc < 0) return false;
  }
  // Callers may pass a null value; an existing object keeps its other members.
  if (!out->isObject()) *out = Json::Value(Json::objectValue);
  (*out)["name"] = Json::Value(group.name != nullptr ? group.name : "");
  (*out)["gid"] = Json::Value(static_cast<Json::UInt>(group.gid));
  (*out)["description"] = Json::Value(desc ? desc.get() : "");
  return true;
}

bool GroupObjectByName(const std::string& name, Json::Value* out) {
  GroupRecordPtr group = GetGroup(name);
  return group && GroupObject(*group, out);
}

bool GroupObjectByGid(uint32_t gid, Json::Value* out) {
  GroupRecordPtr group = GetGroupByGid(gid);
  return group && GroupObject(*group, out);
}

void AppendGidNames(const Json::Value& gids, Json::Value& names) {
  for (Json::ArrayIndex i = 0; i < gids.size(); ++i) {
    const uint32_t gid = ValueUInt(gids[i]);
    Json::Value group;
    // A gid whose description cannot be read is skipped too, not just an unknown one.
    if (!GroupObjectByGid(gid, &group)) {
      KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to fetch gid=%u [0x%04X %s:%d]", gid,
               KLIB_ERR_ARGS);
      continue;
    }
    names.append(group["name"]);
  }
}
