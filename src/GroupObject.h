// The group object the module answers with: {"name", "gid", "description"}.
// Domain and LDAP groups carry no description here ("").
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

#include "kova/account.h"

// Writes the object of `group` into *out (made an object first when it is
// not one); false, with nothing written, when the description cannot be read.
bool GroupObject(const GroupRecord& group, Json::Value* out);

// The object of the group of that name or number; false, with nothing
// written and the library's error state set, when it cannot be read.
bool GroupObjectByName(const std::string& name, Json::Value* out);
bool GroupObjectByGid(uint32_t gid, Json::Value* out);

// Appends to `names` the name of the group of each number of `gids`, in
// their order; numbers without a readable group are logged and skipped.
void AppendGidNames(const Json::Value& gids, Json::Value& names);
