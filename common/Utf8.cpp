/*
 * Walks the text one code point at a time with utf8proc, stopping at the first sequence it
 * refuses; empty text passes.
 */
#include "kova/common/Utf8.h"

#include <utf8proc.h>

namespace kova {

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0 || cp < 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

}  // namespace kova
