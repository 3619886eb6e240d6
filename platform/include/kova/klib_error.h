// Core library error state: the number, source file and line of the last
// failure of a library call. Kept per thread: a failure on one thread never
// shows on another. A successful call leaves the state as it was.
#pragma once

extern "C" {

// Library error numbers.
enum {
  KLIB_ERR_NONE = 0x0000,
  KLIB_ERR_NOMEM = 0x0100,      // out of memory
  KLIB_ERR_PARAM = 0x0200,      // bad argument (null pointer, buffer too small, bad option)
  KLIB_ERR_STORE = 0x0300,      // the store cannot be read or written
  KLIB_ERR_LOCK = 0x0400,       // a lock cannot be had
  KLIB_ERR_BAD_NAME = 0x1600,   // invalid name
  KLIB_ERR_EXISTS = 0x1700,     // name already in use
  KLIB_ERR_NOT_FOUND = 0x1800,  // no such group or user
  KLIB_ERR_LIMIT = 0x1900,      // group limit ("maxgroups") reached
  KLIB_ERR_LAST_ADMIN = 0x1A00, // the change would leave no valid local administrator
  KLIB_ERR_RESERVED = 0xB700,   // reserved name ("users")
};

int KLIBCErrGet(void);
// Never null; "" when no error was recorded on this thread.
const char* KLIBCErrorGetFile(void);
int KLIBCErrorGetLine(void);

// Records an error on this thread. Used by the library and the host framework.
// `file` must outlive the thread (a string literal such as __FILE__).
void KLIBCErrSet(int number, const char* file, int line);

}  // extern "C"

// Arguments for the "[0x%04X %s:%d]" suffix of failure log lines.
#define KLIB_ERR_ARGS KLIBCErrGet(), KLIBCErrorGetFile(), KLIBCErrorGetLine()
