// glibc keeps one malloc arena per worker thread, and memory freed in an
// arena stays with the process: the JSON values of one large body (about 50
// bytes of body make a kilobyte of values) kept ~150 MB resident per worker
// after the request was long answered. A request with a large body hands
// its freed memory back to the system when it is done.
#pragma once

#include <cstddef>

namespace kova::host {

class MemoryReturn {
 public:
  // Bodies from this size up are worth the walk over the arenas.
  static constexpr size_t kLargeBody = 64 * 1024;

  explicit MemoryReturn(size_t body_bytes) : large_(body_bytes >= kLargeBody) {}
  // Runs after everything made from the body is gone: declare it first.
  ~MemoryReturn();
  MemoryReturn(const MemoryReturn&) = delete;
  MemoryReturn& operator=(const MemoryReturn&) = delete;

 private:
  bool large_;
};

}  // namespace kova::host
