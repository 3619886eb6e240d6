/*
 * Compares the folded name with three constants, which must therefore themselves be written in
 * folded form.
 */
#include "names/BuiltinGroups.h"

#include "names/Fold.h"

namespace kova::accounts {

bool IsBuiltinGroup(const std::string& name) {
  const std::string fold = Fold(name);
  for (const char* builtin : {kAdministratorsGroup, kEveryoneGroup, kUsersGroup})
    if (fold == builtin) return true;
  return false;
}

}  // namespace kova::accounts
