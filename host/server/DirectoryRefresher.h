// The host's background refresh of the LDAP directory cache: one thread that
// calls kova::accounts::RefreshLdap at start and then every ldap.refresh_s
// seconds, so no request ever waits on the directory. The interval is read
// again each round: `kova-accounts config set ldap.refresh_s N` (0: off) takes
// effect without a restart; with no ldap.uri it does nothing.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kova::host {

class DirectoryRefresher {
 public:
  // Starts the thread; the account library must be set up.
  DirectoryRefresher();
  // Stops the thread, after the refresh under way if any.
  ~DirectoryRefresher();
  DirectoryRefresher(const DirectoryRefresher&) = delete;
  DirectoryRefresher& operator=(const DirectoryRefresher&) = delete;

 private:
  void Run();
  // Waits up to `seconds`; false once stopping.
  bool Sleep(int seconds);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kova::host
