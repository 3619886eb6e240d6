// Unicode case folding (utf8proc), the one meaning of "without regard to
// case" in the library: the store's fold columns, KLIBCUnicodeUTF8StrCaseCmp
// and every caseless lookup use it.
#pragma once

#include <string>

#include "kova/common/Utf8.h"

namespace kova::accounts {

// The case-folded, NFC-composed form of `text`. Text that is not valid UTF-8
// is returned with only its ASCII letters lowered, so folding never fails.
std::string Fold(const std::string& text);

// strcmp-like comparison of Fold(a) and Fold(b).
int CaseCompare(const std::string& a, const std::string& b);
// The same for NUL-terminated texts, without copying plain ASCII ones.
int CaseCompareText(const char* a, const char* b);

}  // namespace kova::accounts
