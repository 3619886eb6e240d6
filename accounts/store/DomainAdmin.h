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

// One list as a caller writes it: `names` in order, and `read`, the list
// it read before changing it (null when it read none).
struct AdminListWrite {
  std::vector<std::string> names;
  const std::vector<std::string>* read = nullptr;
};

// Writes both lists in one transaction, keeping the given order; on failure
// the stored lists stay as they were. A list with `read` is merged into
// the stored one (MergeNameLists): only the caller's change is applied. A
// merge that ends with more than `max_total` names together, more than the
// caller wrote, fails with KLIB_ERR_LIMIT.
Status StoreDomainAdmins(const AdminListWrite& groups, const AdminListWrite& users,
                         size_t max_total);

// The same inside the caller's transaction (import's writer too).
Status WriteDomainAdminRows(Session* db, const std::vector<std::string>& groups,
                            const std::vector<std::string>& users);

// The account name of `name` as the domain directory spells it
// ("CORP\frank" for "corp\FRANK"), else the name itself (also for names
// that are not domain users). Never the person's full name: the extra
// administrators are read and removed by what this gives.
Status LoadUserAccountName(const std::string& name, std::string* account);

}  // namespace kova::accounts
