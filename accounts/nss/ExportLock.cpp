#include "nss/ExportLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "kova/klib_error.h"

namespace kova::accounts::nss {

Status ExportLock::Take(const std::string& export_file) {
  const std::string path = export_file + ".lock";
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid())
    return KOVA_FAIL(KLIB_ERR_STORE, "cannot open " + path + ": " + std::strerror(errno));
  // Waits as long as it takes: the holder is another export, whose work is
  // bounded, and giving up could leave the file without the last commit.
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR)
      return KOVA_FAIL(KLIB_ERR_LOCK, "cannot lock " + path + ": " + std::strerror(errno));
  }
  fd_ = std::move(fd);
  return Status::Ok();
}

}  // namespace kova::accounts::nss
