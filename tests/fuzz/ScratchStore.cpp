/*
 * Builds a throwaway account store in a uniquely named folder, fills it on request and removes the
 * folder in the destructor; a failed setup or import ends the process through Die.
 */
#include "ScratchStore.h"

#include <ftw.h>
#include <stdlib.h>

#include <cstdio>
#include <vector>

#include "kova/accounts/Admin.h"
#include "kova/accounts/Setup.h"

namespace kova::fuzz {

namespace {

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  // A zero return keeps nftw walking, so one entry that can't be removed doesn't stop the rest.
  return 0;
}

[[noreturn]] void Die(const char* what, const std::string& why) {
  std::fprintf(stderr, "fuzz store: %s: %s\n", what, why.c_str());
  abort();
}

}  // namespace

ScratchStore::ScratchStore() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/kova-fuzz-XXXXXX";
  // mkdtemp rewrites the X's in place, so it needs a writable, NUL-terminated copy of the pattern.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) Die("mkdtemp failed", pattern);
  dir_ = buf.data();
  std::string error;
  if (kova::accounts::Setup(dir_ + "/store.db", dir_ + "/root", &error) != 0) {
    Die("setup failed", error);
  }
}

ScratchStore::~ScratchStore() {
  // Depth first, without following links out of the folder.
  nftw(dir_.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

void ScratchStore::Seed(const std::string& import_json) const {
  std::string error;
  if (kova::accounts::ImportJson(import_json, &error) != 0) Die("import failed", error);
}

}  // namespace kova::fuzz
