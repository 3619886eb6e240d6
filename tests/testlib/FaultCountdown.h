// Injected faults, counted down. StepFaultCountdown fails the n-th store
// step of the calling thread (the library's test hook, 0x0300), for
// n = 1, 2, ... until a run that the fault did not reach, in one of two modes:
// - transient (StepFault::kOnce): the steps after the fault run as usual, as
//   after a passing glitch;
// - persistent (StepFault::kFromThenOn): every step after it fails too, as
//   when the store went away mid-request; what runs after an error (its
//   clean-up, its report) must cope with the store failing as well.
// FailFrom (Failures.h) is the same persistent fault seen from outside: an
// exported function failing through the store's "failures" on every call.
// The step modes reach the library's test hooks: include this header only
// in tests that link them (kovaaccounts_testing); FailFrom works through any
// store, in or out of process.
#pragma once

#include <gtest/gtest.h>

#include "Failures.h"
#include "Testing.h"

namespace kova::test {

// One fault armed while it lives: the n-th store step from now on fails.
class ScopedStepFault {
 public:
  explicit ScopedStepFault(int n, accounts::StepFault mode = accounts::StepFault::kOnce) {
    accounts::SetStepFaultCountdown(n, mode);
  }
  ~ScopedStepFault() { accounts::SetStepFaultCountdown(0); }
  ScopedStepFault(const ScopedStepFault&) = delete;
  ScopedStepFault& operator=(const ScopedStepFault&) = delete;

  bool fired() const { return accounts::StepFaultFired(); }
};

// The countdown:
//
//   for (StepFaultCountdown faults(limit, mode); faults.Next();) {
//     SCOPED_TRACE(faults.n());
//     ... set up ...
//     const int rc = faults.Run([&] { return Write(); });
//     if (faults.fired()) ... the failed run left no trace ...
//     else ... the clean run did it all ...
//   }
//
// Next() ends the loop after the first clean run, and fails the test when
// `limit` runs all met the fault (the operation never ran clean).
class StepFaultCountdown {
 public:
  explicit StepFaultCountdown(int limit = 1000,
                              accounts::StepFault mode = accounts::StepFault::kOnce)
      : limit_(limit), mode_(mode) {}

  bool Next() {
    if (n_ > 0 && !fired_) return false;
    if (n_ >= limit_) {
      ADD_FAILURE() << "every one of " << limit_ << " runs met the fault";
      return false;
    }
    ++n_;
    return true;
  }

  // Runs `operation` with the n-th store step failing; its result.
  template <class Operation>
  auto Run(Operation operation) -> decltype(operation()) {
    ScopedStepFault fault(n_, mode_);
    struct Fired {
      const ScopedStepFault& fault;
      bool& fired;
      ~Fired() { fired = fault.fired(); }
    } note{fault, fired_};
    return operation();
  }

  int n() const { return n_; }
  // Whether the fault struck the last run.
  bool fired() const { return fired_; }

 private:
  int limit_;
  accounts::StepFault mode_;
  int n_ = 0;
  bool fired_ = false;
};

}  // namespace kova::test
