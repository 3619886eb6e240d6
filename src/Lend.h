// Lends a slot of a library record (its name, its member list) to a value of
// ours for one library call, and puts the record's own value back when the
// guard goes, on every path: the library frees only what it put there.
#pragma once

template <typename T>
class Lend {
 public:
  Lend(T& slot, T value) : slot_(slot), own_(slot) { slot_ = value; }
  ~Lend() { slot_ = own_; }
  Lend(const Lend&) = delete;
  Lend& operator=(const Lend&) = delete;

 private:
  T& slot_;
  T own_;
};
