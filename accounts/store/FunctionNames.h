// Names of the library's exported functions: what "failures" may name.
#pragma once

#include <string>

namespace kova::accounts {

// True for the name of an exported library function (or "KovaConf::Def").
// Functions without a failure result (the frees, KLIBCSzListClear, the error
// state, KLIBCUnicodeUTF8StrCaseCmp) are known but never made to fail.
bool IsLibraryFunction(const std::string& name);

// True for the enumerations that deliver results through a callback: the
// functions "failures" may make fail "after" some results.
bool DeliversThroughCallback(const std::string& name);

}  // namespace kova::accounts
