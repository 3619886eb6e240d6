#include "nss/ExportLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "kova/klib_error.h"

namespace kova::accounts::nss {

namespace {

// An export takes milliseconds; a holder for this long is stuck.
constexpr auto kWait = std::chrono::seconds(10);

}  // namespace

Status ExportLock::Take(const std::string& export_file) {
  const std::string path = export_file + ".lock";
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid())
    return KOVA_FAIL(KLIB_ERR_STORE, "cannot open " + path + ": " + std::strerror(errno));
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  auto pause = std::chrono::microseconds(200);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR)
      return KOVA_FAIL(KLIB_ERR_LOCK, "cannot lock " + path + ": " + std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline)
      return KOVA_FAIL(KLIB_ERR_LOCK, "another export held " + path + " too long");
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
  fd_ = std::move(fd);
  return Status::Ok();
}

}  // namespace kova::accounts::nss
