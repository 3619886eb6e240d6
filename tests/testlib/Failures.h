// The persistent mode of injected faults (FaultCountdown.h has both): an
// exported function that fails through the store's "failures".
#pragma once

#include <json/value.h>

#include <string>

namespace kova::test {

// `function` fails with `number` from its first call on or, with `after` >= 0
// for an enumeration that takes a callback, once it has delivered `after`
// results.
inline void FailFrom(Json::Value* fixture, const std::string& function, int number,
                     int after = -1) {
  Json::Value& failure = (*fixture)["failures"][function];
  if (after < 0) {
    failure = number;
    return;
  }
  failure = Json::Value(Json::objectValue);
  failure["number"] = number;
  failure["after"] = after;
}

}  // namespace kova::test
