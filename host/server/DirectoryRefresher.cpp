/*
 * Refreshes the LDAP cache on one background thread and logs what each refresh changed or why it
 * failed. The loop reads the interval, refreshes when due and otherwise sleeps in slices of at
 * most kRecheckSeconds, so a changed setting is noticed within that time. Shutdown raises a flag
 * shared under the mutex, which cuts a sleep short but not a running refresh.
 */
#include "DirectoryRefresher.h"

#include <algorithm>
#include <chrono>

#include "kova/accounts/Ldap.h"
#include "kova/common/LogLine.h"

namespace kova::host {

namespace {

// How often the settings are looked at while the refresh is off or waiting.
constexpr int kRecheckSeconds = 30;
// Entries left out are logged up to this many per refresh, then counted.
constexpr size_t kMaxSkipLines = 20;


void RefreshOnce() {
  kova::accounts::LdapRefreshResult r;
  if (kova::accounts::RefreshLdap(&r) != 0) {
    KOVA_LOG_HERE(LOG_ERR, "ldap refresh failed: %s", r.error.c_str());
    return;
  }
  KOVA_LOG_HERE(LOG_INFO,
                "ldap refresh: %lld groups, %lld users; +%d ~%d -%d; %lld ms (longest batch %lld us)",
                static_cast<long long>(r.groups), static_cast<long long>(r.users), r.added, r.changed,
                r.removed, static_cast<long long>(r.elapsed_ms),
                static_cast<long long>(r.longest_batch_us));
  for (size_t i = 0; i < r.skipped.size() && i < kMaxSkipLines; ++i)
    KOVA_LOG_HERE(LOG_WARNING, "ldap refresh left out %s", r.skipped[i].c_str());
  if (r.skipped.size() > kMaxSkipLines)
    KOVA_LOG_HERE(LOG_WARNING, "ldap refresh left out %zu more entries", r.skipped.size() - kMaxSkipLines);
}

}  // namespace

// thread_ is the last member declared, so the mutex, condition and flag exist before Run touches
// them.
DirectoryRefresher::DirectoryRefresher() : thread_([this] { Run(); }) {}

DirectoryRefresher::~DirectoryRefresher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, or Sleep could test the flag, miss the notify and wait out its full
    // time.
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool DirectoryRefresher::Sleep(int seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopping_; });
  return !stopping_;
}

void DirectoryRefresher::Run() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point last{};
  bool refreshed = false;
  for (;;) {
    int interval = kova::accounts::LdapRefreshSeconds();
    if (interval > 0) {
      auto due = last + std::chrono::seconds(interval);
      if (!refreshed || Clock::now() >= due) {
        RefreshOnce();
        refreshed = true;
        // Counted from the end of the refresh, failed or not, so a failure waits a full interval
        // too.
        last = Clock::now();
        continue;
      }
      // The cast drops the fraction: 0.4 s left gives 0 + 1 = 1, not a zero wait that would spin.
      auto left = std::chrono::duration_cast<std::chrono::seconds>(due - Clock::now()).count() + 1;
      if (!Sleep(static_cast<int>(std::min<long long>(left, kRecheckSeconds)))) return;
    } else if (!Sleep(kRecheckSeconds)) {
      return;
    }
  }
}

}  // namespace kova::host
