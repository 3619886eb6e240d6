// Helpers of the group read tests: fixtures varied by key, the names of an
// answer's list, and lock files held the way another process would hold them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FileLocks.h"
#include "TempStore.h"

namespace kova::test::reads {

using Names = std::vector<std::string>;

// The "name" of each element of the answer's data[key].
inline Names NamesOf(const Json::Value& answer, const char* key) {
  Names out;
  for (const Json::Value& g : answer["data"][key]) {
    out.push_back(g["name"].isString() ? g["name"].asString() : "(not a string)");
  }
  return out;
}

inline std::string JsonText(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

// "<root>/<relative>", its folders made when missing.
inline std::string RootPath(const TempStore& store, const std::string& relative) {
  std::string path = store.root();
  size_t from = 0;
  for (size_t slash; (slash = relative.find('/', from)) != std::string::npos; from = slash + 1) {
    path += "/" + relative.substr(from, slash - from);
    ::mkdir(path.c_str(), 0700);
  }
  return path + "/" + relative.substr(from);
}


}  // namespace kova::test::reads
