// UTF-8 aware text helpers of the core library. Thread-safe.
#pragma once

extern "C" {

// Orders like strcmp after full Unicode case folding of both texts; null
// sorts before any text. Invalid UTF-8 has only its ASCII letters lowered
// (the same folding as the store's caseless lookups), then compares bytes.
int KLIBCUnicodeUTF8StrCaseCmp(const char* a, const char* b);

// Writes the Unicode upper-case form of `in` into `out` (`size` bytes),
// NUL-terminated. Negative (KLIB_ERR_PARAM) when an argument is null, `in` is
// not valid UTF-8, or the result with its NUL does not fit; `out` then holds
// "" when size > 0. 0 on success.
int KLIBCUnicodeUTF8StrUpper(const char* in, char* out, int size);

}  // extern "C"
