// An import file's content, read and judged (store/ImportRead.cpp), ready
// for the store (store/Import.cpp). Each entry notes which of its optional
// keys the file gave.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/Events.h"
#include "store/GroupRows.h"
#include "store/JsonStream.h"

namespace kova::accounts {

struct ImportGroup {
  std::string name;
  uint32_t gid = 0;
  std::string description;
  std::vector<std::string> members;
  bool has_description = false;
  bool has_members = false;
};

struct ImportDomainGroup {
  ImportGroup group;
  DomainGroupFields fields;  // domain defaults to the text before the backslash
  bool has_domain = false;
  bool has_ou = false;
};

struct ImportUser {
  std::string name;
  uint32_t uid = 0;
  std::string description;               // local users
  bool enabled = true;                   // local users
  std::optional<std::string> real_name;  // domain users
  bool has_description = false;
  bool has_enabled = false;
};

// A function made to fail: at once (after -1), or once it has delivered
// `after` results.
struct ImportFailure {
  std::string name;
  int64_t number = 0;
  int64_t after = -1;
};

struct ImportData {
  std::vector<std::pair<std::string, std::string>> config;
  std::vector<std::pair<std::string, bool>> state;
  std::vector<ImportUser> users;
  std::vector<ImportGroup> groups;
  std::vector<ImportGroup> ldap_groups;
  std::vector<ImportUser> ldap_users;
  std::vector<ImportDomainGroup> domain_groups;
  std::vector<ImportUser> domain_users;
  std::vector<std::string> admin_groups;
  std::vector<std::string> admin_users;
  bool has_admin_groups = false;
  bool has_admin_users = false;
  std::vector<ImportFailure> failures;
  std::vector<EventRow> events;
  std::vector<int64_t> reloads;
  // Where the file holds a text with a NUL (valid UTF-8, and kept by the
  // embedded store, but not by a server's), one more than kMaxImportErrors
  // at most, so that a cut list shows it was cut.
  std::vector<std::string> nul_places;
};

// Problems one refused import reports at most.
inline constexpr size_t kMaxImportErrors = 100;

// Reads and judges the import JSON of `source` into *out, piece by piece.
// 0, or KLIB_ERR_PARAM with one line per problem in *error (at most
// kMaxImportErrors, each naming its place), or the source's failure.
int ReadImport(ByteSource& source, ImportData* out, std::string* error);

}  // namespace kova::accounts
