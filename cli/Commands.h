// The commands of kova-accounts. Each judges the words after its name first
// (a usage error touches no store), then opens the store through
// StoreAccess, does its work, writes its output to standard output, and
// returns the tool's exit status (0 done, 1 the store failed, 2 refused input,
// kUsageError) with a one-line reason in *error when not 0.
#pragma once

#include <string>
#include <vector>

namespace kova::cli {

inline constexpr int kStoreFailed = 1;
inline constexpr int kBadInput = 2;
// Returned for words the command does not take: the tool exits 2 and shows
// the command's usage.
inline constexpr int kUsageError = -2;

// The store the command works on (--store, --root).
struct StoreAccess {
  std::string store;
  std::string root;

  // Sets the account library up on the store. A store that does not exist is
  // refused (status 1) unless `create`. Returns 0 or the exit status.
  int Open(bool create, std::string* error) const;
};

using Args = std::vector<std::string>;
using CommandFn = int (*)(const StoreAccess& store, const Args& args, std::string* error);

int InitCommand(const StoreAccess& store, const Args& args, std::string* error);
int ImportCommand(const StoreAccess& store, const Args& args, std::string* error);
int ExportCommand(const StoreAccess& store, const Args& args, std::string* error);
int ConfigCommand(const StoreAccess& store, const Args& args, std::string* error);
int EventsCommand(const StoreAccess& store, const Args& args, std::string* error);
int BackupCommand(const StoreAccess& store, const Args& args, std::string* error);
int RestoreCommand(const StoreAccess& store, const Args& args, std::string* error);
int UserCommand(const StoreAccess& store, const Args& args, std::string* error);
int LdapCommand(const StoreAccess& store, const Args& args, std::string* error);
int NssCommand(const StoreAccess& store, const Args& args, std::string* error);

// Opens the store for `command`, which replaces its whole content: made
// when missing, and refused (status 2, naming --force and `command`) when it
// holds more than the built-in content, unless `force`. Returns 0 or the
// exit status.
int OpenToReplace(const StoreAccess& store, bool force, const char* command, std::string* error);

// The exit status for a library error number: 2 for refused input
// (KLIB_ERR_PARAM), else 1.
int StatusFor(int rc);

}  // namespace kova::cli
