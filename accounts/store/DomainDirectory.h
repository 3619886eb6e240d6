// The domain directory database's group records, for
// KOVAWinsDomainCoreFullDbEnum: one page chosen by domain or organisational
// unit, a substring over chosen attributes and a sort attribute, all in SQL.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts {

// The attributes of a directory group record, in delivery order.
enum DirectoryField {
  kDirName = 0,  // the full name, e.g. CORP\staff
  kDirDescription,
  kDirFullName,
  kDirEmail,
  kDirManagedBy,
  kDirFieldCount
};

// The field an attribute name ("Name", "Email"...; ASCII letter case aside)
// stands for, or -1.
int DirectoryFieldOf(const char* attr);
// The attribute names, index for index with DirectoryField.
extern const char* const kDirectoryAttributes[kDirFieldCount];

struct DirectoryQuery {
  int start = 0;              // >= 0
  int limit = -1;             // -1 no limit
  unsigned search_fields = 0; // bit per DirectoryField; none means Name
  std::string substr;         // "" all; matched without regard to case
  std::string domain;         // "" any
  std::string ou;             // "" any
  int sort_field = -1;        // a DirectoryField, or -1: by name, ascending
  bool ascending = false;     // for sort_field; descending unless set
};

// One record: a value per field, nullopt where the directory has none.
struct DirectoryRecord {
  std::optional<std::string> values[kDirFieldCount];
};

// *total: all records matching domain, OU and substring; *page: the window
// in the chosen order. One snapshot for both.
Status ReadDirectoryPage(Session* db, const DirectoryQuery& query, int* total,
                         std::vector<DirectoryRecord>* page);

}  // namespace kova::accounts
