// The core error state, one per thread.
#include "kova/klib_error.h"

namespace {

thread_local int tNumber = KLIB_ERR_NONE;
thread_local const char* tFile = "";
thread_local int tLine = 0;

}  // namespace

extern "C" {

int KLIBCErrGet(void) { return tNumber; }

const char* KLIBCErrorGetFile(void) { return tFile; }

int KLIBCErrorGetLine(void) { return tLine; }

void KLIBCErrSet(int number, const char* file, int line) {
  tNumber = number;
  tFile = file ? file : "";
  tLine = line;
}

}  // extern "C"
