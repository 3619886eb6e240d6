// Owner of one KLIBSZLIST. KLIBCSzListPush may move a list, so callers push
// through slot(), which lets the library re-seat the pointer this owner
// releases.
#pragma once

#include <utility>

#include "kova/klib_szlist.h"

class SzListOwner {
 public:
  // A new list with room for `capacity` items; made() tells whether it was.
  explicit SzListOwner(int capacity) : list_(KLIBCSzListAlloc(capacity)) {}
  ~SzListOwner() { KLIBCSzListFree(list_); }
  SzListOwner(SzListOwner&& o) noexcept : list_(std::exchange(o.list_, nullptr)) {}
  SzListOwner(const SzListOwner&) = delete;
  SzListOwner& operator=(const SzListOwner&) = delete;
  SzListOwner& operator=(SzListOwner&&) = delete;

  bool made() const { return list_ != nullptr; }
  KLIBSZLIST* get() const { return list_; }
  // The pointer's address, for calls that may move the list.
  KLIBSZLIST** slot() { return &list_; }
  int count() const { return list_ ? list_->count : 0; }

 private:
  KLIBSZLIST* list_;
};
