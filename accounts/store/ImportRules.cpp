/*
 * Checks import data against what the store now holds, only reading from it. A broken rule becomes
 * a line in `problems` while the Status stays Ok; a failed Status means a read failed. A caller
 * must therefore look at both before it writes.
 */
#include "store/ImportRules.h"

#include <json/value.h>

#include "config/ConfigKeys.h"
#include "kova/klib_error.h"
#include "names/BuiltinGroups.h"
#include "names/Fold.h"
#include "store/ConfigWrite.h"
#include "store/GroupWrite.h"
#include "store/Lookup.h"
#include "store/RowCounts.h"

namespace kova::accounts {

void ImportProblems::Add(const std::string& place, const std::string& problem) {
  // `full_` is set only when a problem is dropped, so exactly kMaxImportErrors problems give no
  // "stopped after" line.
  if (lines_.size() < kMaxImportErrors) lines_.push_back(place + ": " + problem);
  else full_ = true;
}

std::string ImportProblems::Text() const {
  std::string text;
  for (const std::string& l : lines_) text += (text.empty() ? "" : "\n") + l;
  if (full_) text += "\n(stopped after " + std::to_string(kMaxImportErrors) + " problems)";
  return text;
}

std::string QuoteForProblem(const std::string& text) {
  Json::Value v(text);
  // Escaping keeps a line break inside a name from splitting the problem's line; the one
  // toStyledString appends is stripped below.
  std::string q = v.toStyledString();
  while (!q.empty() && q.back() == '\n') q.pop_back();
  return q;
}

std::string ImportPlace(const char* list, size_t i, const char* key) {
  return std::string(list) + "[" + std::to_string(i) + "]." + key;
}

Status JudgeBuiltinGroups(Session* db, const ImportData& c, ImportProblems* problems) {
  for (const char* builtin : {kAdministratorsGroup, kEveryoneGroup, kUsersGroup}) {
    GroupRow stored;
    Status s = Find(db, AUTH_TYPE_LOCAL, Key::Name(builtin), &stored);
    if (s.number() == KLIB_ERR_NOT_FOUND) continue;
    KOVA_TRY(s);
    for (size_t i = 0; i < c.groups.size(); ++i) {
      // Fold finds the entry under any spelling; the exact comparison below then refuses a changed
      // one.
      if (Fold(c.groups[i].name) != builtin) continue;
      if (c.groups[i].name != stored.name)
        problems->Add(ImportPlace("groups", i, "name"),
                      "the built-in group " + QuoteForProblem(stored.name) + " keeps its name");
      break;
    }
  }
  return Status::Ok();
}

Status JudgeGroupLimit(Session* db, const ImportData& c, bool whole, int64_t after,
                       ImportProblems* problems) {
  std::string text = ConfigDefault("maxgroups");
  if (!whole) {
    bool found = false;
    // An unset key leaves `text` at the default, so `found` needs no check.
    KOVA_TRY(ReadConfig(db, "maxgroups", &text, &found));
  }
  for (const auto& [key, value] : c.config)
    if (key == "maxgroups") text = value;
  const long limit = ParseGroupLimit(text);
  int64_t before = 0;
  KOVA_TRY(ReadRowCount(db, "groups", &before));
  // With a limit of 100 and 120 groups stored, 120 after the import pass and 121 do not.
  if (after > before && after > limit)
    problems->Add("groups", std::string(whole ? "the import" : "the merge") + " would make " +
                                std::to_string(after) +
                                " local groups, more than \"maxgroups\" allows (" +
                                std::to_string(limit) + ")");
  return Status::Ok();
}

}  // namespace kova::accounts
