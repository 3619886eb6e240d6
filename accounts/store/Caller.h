// This thread's caller, as set through ExchangeCaller (kova/accounts/Events.h).
#pragma once

#include <string>

namespace kova::accounts {

const std::string& CurrentCaller();

}  // namespace kova::accounts
