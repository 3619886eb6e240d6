// A group's member names as read from its rows, with their positions. Each
// name is copied once, from the row into one buffer; views into it stay valid
// while the list lives and is not appended to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/MemberDiff.h"

namespace kova::accounts {

class MemberList {
 public:
  void Reserve(size_t names, size_t bytes) {
    start_.reserve(names);
    pos_.reserve(names);
    bytes_.reserve(bytes);
  }
  void Append(std::string_view name, int64_t pos) {
    start_.push_back(bytes_.size());
    bytes_.append(name.data(), name.size());
    bytes_.push_back('\0');
    pos_.push_back(pos);
  }

  size_t size() const { return start_.size(); }
  int64_t pos(size_t i) const { return pos_[i]; }
  std::string_view name(size_t i) const {
    const size_t end = i + 1 < start_.size() ? start_[i + 1] : bytes_.size();
    return std::string_view(bytes_.data() + start_[i], end - start_[i] - 1);
  }
  // NUL-terminated text of the i-th name, inside the buffer.
  char* text(size_t i) { return &bytes_[start_[i]]; }

  std::vector<std::string_view> Names() const {
    std::vector<std::string_view> out;
    out.reserve(size());
    for (size_t i = 0; i < size(); ++i) out.push_back(name(i));
    return out;
  }

  std::vector<StoredMember> Stored() const {
    std::vector<StoredMember> out;
    out.reserve(size());
    for (size_t i = 0; i < size(); ++i) out.push_back(StoredMember{pos(i), name(i)});
    return out;
  }

 private:
  std::string bytes_;          // the names, each followed by '\0'
  std::vector<size_t> start_;  // where each name begins in bytes_
  std::vector<int64_t> pos_;
};

}  // namespace kova::accounts
