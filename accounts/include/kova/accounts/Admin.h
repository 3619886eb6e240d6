// Whole-store administration for the kova-accounts tool and the tests: fill
// the store in force (Setup.h) from import JSON, write it out, or reset it to
// the built-in content. The import shape is described in accounts/README.md.
//
// Each returns 0, or a library error number with a message in *error
// (KLIB_ERR_PARAM, 0x0200, for input that is refused; the message names the
// place, e.g. `groups[2].name: duplicate name "Staff"`). Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kova::accounts {

// Judges import JSON without touching any store.
int CheckImportJson(const std::string& text, std::string* error);

// Replaces the store's whole content with `text` in one transaction: other
// connections see the old content or the new, never a mix. Refused input and
// failures leave the store as it was.
int ImportJson(const std::string& text, std::string* error);

// ImportJson that tells `progress` (when not null) how many of the file's
// users and groups (of every kind) it has written, after each one, on the
// calling thread.
using ImportProgress = void (*)(void* context, uint64_t written, uint64_t total);
int ImportJson(const std::string& text, std::string* error, ImportProgress progress,
               void* context);

// An import file read and judged, not yet written; owned through
// ImportFilePtr.
struct ImportFile;
void FreeImportFile(ImportFile* file);
struct ImportFileFree {
  void operator()(ImportFile* file) const { FreeImportFile(file); }
};
using ImportFilePtr = std::unique_ptr<ImportFile, ImportFileFree>;

// Reads and judges import JSON from the descriptor `fd` (left open), piece
// by piece: neither the text nor its tree is ever held whole. Touches no
// store. Refused input gives KLIB_ERR_PARAM with every problem, as above.
int ReadImportFile(int fd, ImportFilePtr* out, std::string* error);

// How an import meets the stored content: kReplace puts the file in place
// of all of it, as ImportJson does; kMerge adds and updates the file's
// entries and keeps the rest (see accounts/README.md), and refuses with
// KLIB_ERR_PARAM and every problem, having written nothing, when the result
// would break a rule of the store.
enum class ImportMode { kReplace, kMerge };

// Writes a read import into the store in force in one transaction, telling
// `progress` (when not null) as ImportJson does.
int WriteImportFile(const ImportFile& file, ImportMode mode, std::string* error,
                    ImportProgress progress, void* context);

// The store's content in the import shape, plus "events" and "reloads", with
// a stable key order; importing it back gives the same export.
int ExportJson(std::string* out, std::string* error);

// Replaces the content with the built-in groups and users (InitContent()).
int InitStore(std::string* error);

// The built-in content as import JSON.
const char* InitContent();

// *only: the store in force is empty or holds the built-in content and
// nothing more (no other user, group or member, no setting, directory entry,
// event or failure). init, import and restore ask for --force otherwise.
int StoreHoldsOnlyInitContent(bool* only, std::string* error);

}  // namespace kova::accounts
