// The rows of users of every kind: the one writer of `users`, `ldap_users`
// and `domain_users` for the user commands and import (the directory
// refresh keeps its own statements, ldap/CacheWriter.cpp). Each works inside
// the caller's transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/Db.h"
#include "kova/account.h"
#include "store/Status.h"

namespace kova::accounts {

// Inserts one local user. A name (caseless) or uid in use fails with
// KLIB_ERR_EXISTS.
Status InsertLocalUserRow(Session* db, const std::string& name, uint32_t uid,
                          const std::string& description, bool enabled);

// Changes the local user of row `id`; a uid in use fails with
// KLIB_ERR_EXISTS.
Status UpdateLocalUserRow(Session* db, int64_t id, uint32_t uid, const std::string& description,
                          bool enabled);

// Inserts one LDAP user, or one domain user under its full name
// ("CORP\erin", real_name absent: NULL).
Status InsertLdapUserRow(Session* db, const std::string& name, uint32_t uid);
Status InsertDomainUserRow(Session* db, const std::string& name, uint32_t uid,
                           const std::optional<std::string>& real_name);

// Deletes the user of row `id` of kind `type` (AUTH_TYPE); member lists
// that name the user are left as they are.
Status DeleteUserRow(Session* db, AUTH_TYPE type, int64_t id);

}  // namespace kova::accounts
