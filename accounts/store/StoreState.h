// The store in force, as Setup last set it. Inner to the library.
#pragma once

#include <cstdint>
#include <string>

namespace kova::accounts {

struct StoreState {
  std::string path;     // "" before Setup
  std::string root;     // no trailing slash; "" before Setup
  uint64_t generation;  // bumped by every Setup; 0 before the first
};

// A consistent copy of the current state. Thread-safe.
StoreState CurrentStore();

}  // namespace kova::accounts
