/*
 * Judges local group names at two levels of strictness. CheckStoredLocalGroupName holds the basic
 * rules, and CheckLocalGroupName runs it first, then adds rules against look-alike names and the
 * reserved name. The first broken rule decides the error returned.
 */
#include "names/NameRules.h"

#include <utf8proc.h>

#include <cstring>
#include <vector>

#include "kova/klib_error.h"
#include "names/BuiltinGroups.h"
#include "names/Fold.h"

namespace kova::accounts {

namespace {

// Characters the platform's group databases and protocols cannot carry.
constexpr const char kForbidden[] = "\"/\\[]:;|=,+*?<>@";

// The code points of valid UTF-8 text.
std::vector<utf8proc_int32_t> CodePoints(const std::string& text) {
  std::vector<utf8proc_int32_t> out;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    // Stops at a sequence that does not decode, since there is no length to advance by; callers
    // check the UTF-8 first.
    if (n <= 0) break;
    out.push_back(cp);
    p += n;
    left -= n;
  }
  return out;
}

bool HasCategory(const std::vector<utf8proc_int32_t>& cps, utf8proc_category_t category) {
  for (utf8proc_int32_t cp : cps)
    if (utf8proc_category(cp) == category) return true;
  return false;
}

// Unicode's White_Space property: the separators (Zs, Zl, Zp) and the
// controls TAB to CR and NEL.
bool IsWhiteSpace(utf8proc_int32_t cp) {
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      // These controls have category Cc, so the cases above do not catch them.
      return (cp >= 0x09 && cp <= 0x0D) || cp == 0x85;
  }
}

}  // namespace

Status CheckStoredLocalGroupName(const std::string& name) {
  if (name.empty()) return KOVA_FAIL(KLIB_ERR_BAD_NAME, "the name is empty");
  // Bytes, not characters: 32 two-byte letters fill the limit.
  if (name.size() > kMaxGroupNameBytes)
    return KOVA_FAIL(KLIB_ERR_BAD_NAME, "the name is longer than 64 bytes");
  if (!IsValidUtf8(name)) return KOVA_FAIL(KLIB_ERR_BAD_NAME, "the name is not valid UTF-8");
  if (HasCategory(CodePoints(name), UTF8PROC_CATEGORY_CC))
    return KOVA_FAIL(KLIB_ERR_BAD_NAME, "the name holds a control character");
  // Going byte by byte is enough: the forbidden characters are ASCII, and no byte of a multi-byte
  // UTF-8 character is. strchr also finds the terminating NUL, hence the extra test.
  for (char c : name)
    if (std::strchr(kForbidden, c) && c != '\0')
      return KOVA_FAIL(KLIB_ERR_BAD_NAME,
                       std::string("the name holds the character '") + c + "'");
  return Status::Ok();
}

Status CheckLocalGroupName(const std::string& name) {
  // Has to come first: it refuses the empty name, for which front() and back() below would be
  // undefined.
  KOVA_TRY(CheckStoredLocalGroupName(name));
  const std::vector<utf8proc_int32_t> cps = CodePoints(name);
  if (HasCategory(cps, UTF8PROC_CATEGORY_CF))
    return KOVA_FAIL(KLIB_ERR_BAD_NAME, "the name holds an invisible format character");
  // White space inside a name is allowed: "Night Shift" passes, "Night Shift " does not.
  if (IsWhiteSpace(cps.front()) || IsWhiteSpace(cps.back()))
    return KOVA_FAIL(KLIB_ERR_BAD_NAME, "the name begins or ends with white space");
  if (Fold(name) == kUsersGroup)
    return KOVA_FAIL(KLIB_ERR_RESERVED, "the name \"users\" is reserved");
  return Status::Ok();
}

}  // namespace kova::accounts
