#include <utility>

#include "kova/webapi.h"

namespace KOVA {

APIRequest::APIRequest(Json::Value params) {
  if (params.isObject()) params_ = std::move(params);
}

// find() takes the key as a byte range: a name holding a NUL byte is looked up
// whole, and it never throws.
Json::Value APIRequest::GetParam(const std::string& name, const Json::Value& def) const {
  const Json::Value* found = params_.find(name.data(), name.data() + name.size());
  return found != nullptr ? *found : def;
}

bool APIRequest::HasParam(const std::string& name) const {
  return params_.find(name.data(), name.data() + name.size()) != nullptr;
}

}  // namespace KOVA
