#include "names/Fold.h"

#include <utf8proc.h>

#include <cstdlib>

namespace kova::accounts {

namespace {

std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Text of ASCII characters other than NUL: its case folding and NFC form
// are its ASCII lowering, so it needs neither utf8proc nor an allocation.
// Most names are such text, and member sets compare them many times.
bool IsPlainAscii(const std::string& text) {
  for (char c : text)
    if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string Fold(const std::string& text) {
  if (text.empty()) return text;
  if (IsPlainAscii(text) || !IsValidUtf8(text)) return AsciiLower(text);
  utf8proc_uint8_t* out = nullptr;
  utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                   static_cast<utf8proc_ssize_t>(text.size()), &out,
                   static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_COMPOSE |
                                                  UTF8PROC_STABLE));
  if (n < 0 || !out) {
    std::free(out);
    return AsciiLower(text);
  }
  std::string folded(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
  std::free(out);
  return folded;
}

int CaseCompare(const std::string& a, const std::string& b) {
  if (IsPlainAscii(a) && IsPlainAscii(b)) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
      const char x = LowerAscii(a[i]);
      const char y = LowerAscii(b[i]);
      if (x != y) return x < y ? -1 : 1;  // ASCII: plain char order is byte order
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }
  int c = Fold(a).compare(Fold(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CaseCompareText(const char* a, const char* b) {
  // One pass, no copy: lowered ASCII up to the first difference, then only
  // a look for non-ASCII bytes in the rest of both. Any such byte needs the
  // full folding of both names (a later combining mark can compose with an
  // ASCII letter and change the order).
  const auto* p = reinterpret_cast<const unsigned char*>(a);
  const auto* q = reinterpret_cast<const unsigned char*>(b);
  int result = 0;
  for (;; ++p, ++q) {
    if ((*p | *q) & 0x80) return CaseCompare(a, b);
    const char x = LowerAscii(static_cast<char>(*p)), y = LowerAscii(static_cast<char>(*q));
    if (x != y) {
      result = x < y ? -1 : 1;
      break;
    }
    if (x == '\0') return 0;
  }
  for (; *p; ++p)
    if (*p & 0x80) return CaseCompare(a, b);
  for (; *q; ++q)
    if (*q & 0x80) return CaseCompare(a, b);
  return result;
}

}  // namespace kova::accounts
