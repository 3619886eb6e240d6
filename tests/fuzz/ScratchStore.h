// A store and a root in a fresh folder under $TMPDIR (or /tmp) for a fuzz
// target's whole run; the folder goes with the object.
#pragma once

#include <string>

namespace kova::fuzz {

class ScratchStore {
 public:
  // Makes the folder and points the account library at a store in it
  // (kova::accounts::Setup). Aborts the process when that fails: a fuzz run
  // without its store would find nothing.
  ScratchStore();
  ~ScratchStore();
  ScratchStore(const ScratchStore&) = delete;
  ScratchStore& operator=(const ScratchStore&) = delete;

  // Replaces the store's content with `import_json` (kova-accounts import
  // shape); aborts when the store refuses it.
  void Seed(const std::string& import_json) const;

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace kova::fuzz
