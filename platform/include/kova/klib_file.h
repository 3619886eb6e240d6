// File tests of the core library. Fixed system paths are mapped under the
// store's root (kova/accounts/Setup.h). Thread-safe.
#pragma once

extern "C" {

// Non-zero when the (mapped) path exists.
int KLIBCFileExist(const char* path);
// The pid written in the (mapped) pid file when that process is alive, else
// negative (file missing, not a number, or no such process).
int KLIBCReadPidFile(const char* path);

}  // extern "C"
