// Setup of the account services library over its store: an SQLite file, or
// a PostgreSQL database that several appliances share. Not a platform
// interface: the host and the tests call it once before the first request.
#pragma once

#include <string>

namespace kova::accounts {

// Opens (creating when absent, file mode 0600; never through a symlink) the
// store at `store_path`, or connects to the server a libpq URI names
// ("postgresql://..."; its password only from a passfile or ~/.pgpass, never
// in the URI, and its tables laid out in an empty database), and sets the root folder under which fixed system
// paths are mapped. Can be called again to switch stores; threads reopen
// their connections then.
// Returns 0, or a library error number with a message in *error.
int Setup(const std::string& store_path, const std::string& root, std::string* error);

// The store path and root in force ("" before Setup).
std::string StorePath();
std::string Root();

// Maps a fixed system path ("/tmp/grouplock") to the same path under the
// root, creating missing folders under the root (mode 0700). A relative path,
// or one with a ".." component, is refused (returns ""). Thread-safe.
std::string MapPath(const char* path);

// True when `store` names a PostgreSQL server ("postgresql://...",
// "postgres://...") rather than an SQLite file.
bool IsServerStore(const std::string& store);

// The version of SQLite the store runs on ("3.40.1").
const char* StoreEngineVersion();

}  // namespace kova::accounts
