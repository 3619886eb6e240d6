// Files only the host's own user controls. Whoever else can write the root
// folder, or a folder under it, can plant a symlink or a FIFO at a lock or
// pid file; whoever can read the store or the token file reads the accounts
// or calls every method. So the host refuses to start over such files.
#pragma once

#include <sys/stat.h>

#include <string>

namespace kova::host {

// "" when `st` (from lstat or from fstat of a descriptor opened with
// O_NOFOLLOW) is a regular file owned by this process's user, without group
// or other permission bits; else what is wrong, to follow the file's name
// ("is not a regular file", ...).
std::string PrivateFileProblem(const struct stat& st);

// The start-up check of the folders and files the host uses: the root and
// every folder under it must be owned by this process's user and writable
// by nobody else (and no folder there a symlink); the store with its "-wal"
// and "-shm", and the token file, must be private files (see above; absent
// is fine: they are then made 0600). "/" is never a root. Returns false
// with one line in *error.
bool CheckPrivatePaths(const std::string& root, const std::string& store,
                       const std::string& token_file, std::string* error);

}  // namespace kova::host
