// One store and one running host for every case of a test suite: starting a
// host per case would dominate the suite's time. A suite derives as
//
//   class GroupGet : public SharedHostTest<GroupGet> {
//    public:
//     static std::string Fixture() { return kFixture; }          // optional
//     static std::vector<std::string> HostArgs() { return {...}; }  // optional
//     static std::string Api() { return "KOVA.Core.Group"; }     // for Call
//   };
//
// and reaches them as store_ and host_, or through Seed, Call and Code (in
// Host.h). The host goes first at the end, so its clean-exit check runs
// while the store still exists.
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "Host.h"
#include "TempStore.h"

namespace kova::test {

template <typename Suite>
class SharedHostTest : public ::testing::Test {
 public:
  // The import fixture of the store ("" keeps what `init` makes).
  static std::string Fixture() { return ""; }
  // Extra host arguments, e.g. a short "--lock-wait-ms".
  static std::vector<std::string> HostArgs() { return {}; }
  // The API that Call reaches.
  static std::string Api() { return ""; }

 protected:
  static void SetUpTestSuite() {
    store_ = std::make_unique<TempStore>(Suite::Fixture());
    host_ = std::make_unique<Host>(*store_, Suite::HostArgs());
  }
  static void TearDownTestSuite() {
    host_.reset();
    store_.reset();
  }

  // Replaces the store's content with `fixture`.
  static void Seed(const Json::Value& fixture) { store_->Import(fixture.toStyledString()); }
  // `method` of the suite's Api() with `params`: the whole answer.
  static Json::Value Call(const std::string& method,
                          const Json::Value& params = Json::Value(Json::objectValue)) {
    return host_->Call(Suite::Api(), method, params);
  }

  inline static std::unique_ptr<TempStore> store_;
  inline static std::unique_ptr<Host> host_;
};

}  // namespace kova::test
