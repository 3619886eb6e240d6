// The library's test hooks. Not part of its contract: libkovaaccounts.so does
// not export them; tests and benchmarks that use them link the library's
// objects (the kovaaccounts_testing target).
#pragma once

namespace kova::accounts {

// The n-th store step from now on the calling thread fails with 0x0300
// (n = 0 turns it off). StepFaultFired() tells whether it struck.
void SetStepFaultCountdown(int n);
bool StepFaultFired();

}  // namespace kova::accounts
