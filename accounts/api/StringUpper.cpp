// Unicode upper-casing for the caseless substring test of member listings.
//
// Each code point is mapped on its own by utf8proc_toupper, one code point to
// one, never to several: "grüße" becomes "GRÜẞE" ("ß" to the capital sharp s
// U+1E9E, not to "SS"), "ǆ" becomes "Ǆ"; the result is not normalized. The
// byte length may change either way ("ı" 2 bytes to "I" 1, "ß" 2 to 3), so
// the buffer is checked per code point.
#include <utf8proc.h>

#include <cstring>

#include "api/Frame.h"
#include "kova/klib_error.h"
#include "kova/klib_string.h"

namespace {

using kova::accounts::Status;

Status Upper(const char* in, char* out, int size) {
  if (in == nullptr || out == nullptr || size <= 0)
    return KOVA_FAIL(KLIB_ERR_PARAM, "null text or no room");
  out[0] = '\0';
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(in);
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(std::strlen(in));
  utf8proc_ssize_t written = 0;
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0 || cp < 0) {
      out[0] = '\0';
      return KOVA_FAIL(KLIB_ERR_PARAM, "text is not valid UTF-8");
    }
    utf8proc_uint8_t encoded[4];
    const utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_toupper(cp), encoded);
    // Room for these bytes and the final NUL.
    if (m <= 0 || written + m + 1 > size) {
      out[0] = '\0';
      return KOVA_FAIL(KLIB_ERR_PARAM, "upper-case text does not fit the buffer");
    }
    std::memcpy(out + written, encoded, static_cast<size_t>(m));
    written += m;
    p += n;
    left -= n;
  }
  out[written] = '\0';
  return Status::Ok();
}

}  // namespace

extern "C" int KLIBCUnicodeUTF8StrUpper(const char* in, char* out, int size) {
  KOVA_INJECT_OR("KLIBCUnicodeUTF8StrUpper", -1);
  return kova::accounts::Report(Upper(in, out, size));
}
