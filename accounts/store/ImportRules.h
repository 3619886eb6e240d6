// The store's rules that an import, whole or merged, must keep, judged
// before anything is written: the built-in groups and "maxgroups". Each
// problem is one line naming its place in the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/Db.h"
#include "store/ImportContent.h"
#include "store/Status.h"

namespace kova::accounts {

// The problems of one refused import, at most kMaxImportErrors lines.
class ImportProblems {
 public:
  void Add(const std::string& place, const std::string& problem);
  bool empty() const { return lines_.empty(); }
  std::string Text() const;

 private:
  std::vector<std::string> lines_;
  bool full_ = false;
};

// `text` as a JSON string, quotes included, for a problem's line.
std::string QuoteForProblem(const std::string& text);

// "groups[3].name".
std::string ImportPlace(const char* list, size_t i, const char* key);

// A built-in group that is stored keeps its name: the file may list it
// only as it is spelled now. One that is not stored may come back.
Status JudgeBuiltinGroups(Session* db, const ImportData& c, ImportProblems* problems);

// The group limit: the file's "maxgroups" when it sets one, else the stored
// one (`whole`: none, since the file's config replaces it), else the
// default. An import that leaves more local groups than the store held
// must not pass it; one that adds none (a store merged with, or replaced
// by, its own export) always may.
Status JudgeGroupLimit(Session* db, const ImportData& c, bool whole, int64_t after,
                       ImportProblems* problems);

}  // namespace kova::accounts
