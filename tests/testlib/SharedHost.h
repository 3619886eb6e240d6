// One store and one running host for every case of a test suite: starting a
// host per case would dominate the suite's time. A suite derives as
//
//   class GroupGet : public SharedHostTest<GroupGet> {
//    public:
//     static std::string Fixture() { return kFixture; }          // optional
//     static std::vector<std::string> HostArgs() { return {...}; }  // optional
//   };
//
// and reaches them as store_ and host_. The host goes first at the end, so
// its clean-exit check runs while the store still exists.
#pragma once

#include <gtest/gtest.h>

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

 protected:
  static void SetUpTestSuite() {
    store_ = std::make_unique<TempStore>(Suite::Fixture());
    host_ = std::make_unique<Host>(*store_, Suite::HostArgs());
  }
  static void TearDownTestSuite() {
    host_.reset();
    store_.reset();
  }

  inline static std::unique_ptr<TempStore> store_;
  inline static std::unique_ptr<Host> host_;
};

}  // namespace kova::test
