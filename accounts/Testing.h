// The library's test hooks. Not part of its contract: libkovaaccounts.so does
// not export them; tests and benchmarks that use them link the library's
// objects (the kovaaccounts_testing target).
#pragma once

namespace kova::accounts {

// How long an injected store fault lasts: the one step, or that step and
// every later one (a store that went away mid-request).
enum class StepFault { kOnce, kFromThenOn };

// The n-th store step from now on the calling thread fails with 0x0300
// (n = 0 turns it off). StepFaultFired() tells whether it struck.
void SetStepFaultCountdown(int n, StepFault mode = StepFault::kOnce);
bool StepFaultFired();

}  // namespace kova::accounts
