// Copies of a live store through SQLite's online backup, for the
// kova-accounts tool. Safe while hosts serve the store: a backup is one
// consistent snapshot (the writes committed before it began, none after).
#pragma once

#include <string>

namespace kova::accounts {

// Writes a copy of the store in force to `path`, which must not exist yet;
// the file is made 0600 and appears whole or not at all. Returns 0, or a
// library error number with a message in *error.
int BackupStore(const std::string& path, std::string* error);

// Replaces the content of the store in force with the store at `path`, in
// one step that other connections see whole. Refuses (KLIB_ERR_PARAM) a file
// that is not a store of this schema version. Returns 0, or a library error
// number with a message in *error.
int RestoreStore(const std::string& path, std::string* error);

}  // namespace kova::accounts
