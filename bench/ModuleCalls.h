// The built module, dlopen'ed as the host loads it, and calls of its entry
// functions with a request and a response, the way the host's router makes
// them.
#pragma once

#include <dlfcn.h>
#include <json/value.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kova/webapi.h"

namespace kova::bench {

// The entry of the row (api, version 1, method); aborts when missing.
inline APIEntryFunc ModuleEntry(const char* api, const char* method) {
  static void* module = [] {
    void* m = dlopen(KOVA_BUILD_DIR "/modules/KOVA.Core.Group.so", RTLD_NOW | RTLD_LOCAL);
    if (m == nullptr) {
      std::fprintf(stderr, "bench: %s\n", dlerror());
      std::abort();
    }
    return m;
  }();
  auto table = reinterpret_cast<GetAPITableFunc>(dlsym(module, "GetAPITable"));
  for (const APIMethodEntry* row = table(); row->api != nullptr; ++row) {
    if (api == std::string(row->api) && method == std::string(row->method) && row->version == 1)
      return row->func;
  }
  std::fprintf(stderr, "bench: no row %s %s\n", api, method);
  std::abort();
}

// Calls `entry` with `params`; false when the answer is not a success.
inline bool CallEntry(APIEntryFunc entry, const Json::Value& params, Json::Value* data = nullptr) {
  KOVA::APIRequest request(params);
  KOVA::APIResponse response;
  entry(&request, &response);
  if (data != nullptr) *data = response.Data();
  return response.IsSet() && response.IsSuccess();
}

}  // namespace kova::bench
