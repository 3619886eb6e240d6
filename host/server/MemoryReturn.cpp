/*
 * Asks glibc to return free heap memory after large bodies.
 */
#include "MemoryReturn.h"

#include <malloc.h>

namespace kova::host {

MemoryReturn::~MemoryReturn() {
  if (large_) malloc_trim(0);
}

}  // namespace kova::host
