#include "names/NameRules.h"

#include <utf8proc.h>

#include <cstring>

#include "kova/klib_error.h"
#include "names/Fold.h"

namespace kova::accounts {

namespace {

// Characters the platform's group databases and protocols cannot carry.
constexpr const char kForbidden[] = "\"/\\[]:;|=,+*?<>@";

// True when the (valid UTF-8) name holds a control character, C0, DEL or C1.
bool HasControl(const std::string& name) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(name.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) return true;
    if (utf8proc_category(cp) == UTF8PROC_CATEGORY_CC) return true;
    p += n;
    left -= n;
  }
  return false;
}

}  // namespace

Status CheckLocalGroupName(const std::string& name) {
  if (name.empty()) return KOVA_FAIL(KLIB_ERR_BAD_NAME, "the name is empty");
  if (name.size() > kMaxGroupNameBytes)
    return KOVA_FAIL(KLIB_ERR_BAD_NAME, "the name is longer than 64 bytes");
  if (!IsValidUtf8(name)) return KOVA_FAIL(KLIB_ERR_BAD_NAME, "the name is not valid UTF-8");
  if (HasControl(name)) return KOVA_FAIL(KLIB_ERR_BAD_NAME, "the name holds a control character");
  for (char c : name)
    if (std::strchr(kForbidden, c) && c != '\0')
      return KOVA_FAIL(KLIB_ERR_BAD_NAME,
                       std::string("the name holds the character '") + c + "'");
  if (Fold(name) == "users") return KOVA_FAIL(KLIB_ERR_RESERVED, "the name \"users\" is reserved");
  return Status::Ok();
}

}  // namespace kova::accounts
