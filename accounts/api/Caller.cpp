// The caller named for this thread's events.
#include "kova/accounts/Events.h"
#include "store/Caller.h"

namespace kova::accounts {

namespace {

thread_local std::string tCaller;

}  // namespace

const std::string& CurrentCaller() { return tCaller; }

std::string ExchangeCaller(std::string caller) {
  std::swap(tCaller, caller);
  return caller;
}

}  // namespace kova::accounts
