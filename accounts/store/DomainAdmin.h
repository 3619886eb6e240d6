// The domain's extra administrators in the store (table domain_admins): two
// ordered name lists, groups and users, always written together.
#pragma once

#include <string>
#include <vector>

#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts {

// Both stored lists, in stored order.
Status LoadDomainAdmins(std::vector<std::string>* groups, std::vector<std::string>* users);

// Replaces both lists in one transaction, keeping the given order; on
// failure the stored lists stay as they were.
Status StoreDomainAdmins(const std::vector<std::string>& groups,
                         const std::vector<std::string>& users);

// The same inside the caller's transaction (import's writer too).
Status WriteDomainAdminRows(Session* db, const std::vector<std::string>& groups,
                            const std::vector<std::string>& users);

// The account name of `name` as the domain directory spells it
// ("CORP\frank" for "corp\FRANK"), else the name itself (also for names
// that are not domain users). Never the person's full name: the extra
// administrators are read and removed by what this gives.
Status LoadUserAccountName(const std::string& name, std::string* account);

}  // namespace kova::accounts
