// /openapi.json against the method table of the built module and the host's
// own rows: every row is described under its full path, nothing else is, and
// the host serves each.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <iterator>
#include <set>
#include <string>

#include "Host.h"
#include "kova/webapi.h"

namespace kova::test {
namespace {

const char kModule[] = KOVA_BUILD_DIR "/modules/KOVA.Core.Group.so";
// Served by the host itself, beside the module's table.
const char* const kHostPaths[] = {"/api/KOVA.Host.Events/1/list"};

struct CloseLibrary {
  void operator()(void* handle) const { dlclose(handle); }
};

// "/api/{api}/{version}/{method}" for every row of the module's table.
std::set<std::string> TablePaths() {
  std::set<std::string> paths(std::begin(kHostPaths), std::end(kHostPaths));
  std::unique_ptr<void, CloseLibrary> lib(dlopen(kModule, RTLD_NOW | RTLD_LOCAL));
  if (!lib) {
    ADD_FAILURE() << dlerror();
    return paths;
  }
  auto get_table = reinterpret_cast<GetAPITableFunc>(dlsym(lib.get(), "GetAPITable"));
  if (!get_table) {
    ADD_FAILURE() << "no GetAPITable";
    return paths;
  }
  for (const APIMethodEntry* row = get_table(); row->api != nullptr; ++row) {
    paths.insert(std::string("/api/") + row->api + "/" + std::to_string(row->version) + "/" +
                 row->method);
  }
  return paths;
}

class OpenApi : public ::testing::Test {
 protected:
  void SetUp() override {
    HttpAnswer answer = host_.Raw("GET", "/openapi.json", "", "");
    ASSERT_EQ(answer.status, 200) << answer.body;
    doc_ = answer.json;
    ASSERT_TRUE(doc_.isObject());
  }

  TempStore store_;
  Host host_{store_};
  Json::Value doc_;
};

TEST_F(OpenApi, DescribesExactlyTheTableRows) {
  ASSERT_TRUE(doc_["openapi"].isString());
  EXPECT_EQ(doc_["openapi"].asString().rfind("3.", 0), 0u);
  ASSERT_TRUE(doc_["paths"].isObject());
  std::set<std::string> described;
  for (const std::string& path : doc_["paths"].getMemberNames()) described.insert(path);
  const std::set<std::string> table = TablePaths();
  EXPECT_GT(table.size(), std::size(kHostPaths));
  EXPECT_EQ(described, table);
}

// Each path: a POST with a JSON object of parameters and an answer shape, and
// one that the host really serves (not 404) with the token.
TEST_F(OpenApi, EachPathHasParametersAndAnswerAndIsServed) {
  const Json::Value& paths = doc_["paths"];
  ASSERT_TRUE(paths.isObject());
  for (const std::string& path : paths.getMemberNames()) {
    SCOPED_TRACE(path);
    const Json::Value& post = paths[path]["post"];
    ASSERT_TRUE(post.isObject());
    const Json::Value& body = post["requestBody"]["content"]["application/json"]["schema"];
    ASSERT_TRUE(body.isObject());
    EXPECT_TRUE(body["type"].isString() && body["type"].asString() == "object");
    EXPECT_TRUE(body["properties"].isObject());
    const Json::Value& ok = post["responses"]["200"]["content"]["application/json"]["schema"];
    EXPECT_TRUE(ok.isObject());
    EXPECT_TRUE(post["responses"]["401"].isObject());

    HttpAnswer answer = host_.Raw("POST", path, "{}", host_.token());
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_TRUE(answer.json["success"].isBool());
  }
}

// Every schema reference points at a schema or response that exists.
TEST_F(OpenApi, ReferencesResolve) {
  std::set<std::string> missing;
  const Json::Value& components = doc_["components"];
  auto walk = [&](const Json::Value& v, auto&& self) -> void {
    if (v.isObject()) {
      if (v.isMember("$ref") && v["$ref"].isString()) {
        const std::string ref = v["$ref"].asString();
        const std::string schemas = "#/components/schemas/";
        const std::string responses = "#/components/responses/";
        bool found = false;
        if (ref.rfind(schemas, 0) == 0) {
          found = components["schemas"].isMember(ref.substr(schemas.size()));
        } else if (ref.rfind(responses, 0) == 0) {
          found = components["responses"].isMember(ref.substr(responses.size()));
        }
        if (!found) missing.insert(ref);
      }
      for (const std::string& key : v.getMemberNames()) self(v[key], self);
    } else if (v.isArray()) {
      for (const Json::Value& item : v) self(item, self);
    }
  };
  walk(doc_, walk);
  std::string list;
  for (const std::string& ref : missing) list += ref + " ";
  EXPECT_TRUE(missing.empty()) << list;
}

}  // namespace
}  // namespace kova::test
