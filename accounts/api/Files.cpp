// File tests on fixed system paths, mapped under the store's root.
#include "kova/klib_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <string>

#include "api/Frame.h"
#include "kova/accounts/Setup.h"
#include "kova/klib_error.h"

namespace {

// A pid file holds a decimal number, possibly with surrounding whitespace.
bool ParsePid(const std::string& text, int* pid) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  long long value = 0;
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) return false;
    ++i;
    ++digits;
  }
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (digits == 0 || i != text.size() || value <= 0) return false;
  *pid = static_cast<int>(value);
  return true;
}

}  // namespace

extern "C" {

int KLIBCFileExist(const char* path) {
  KOVA_INJECT_OR("KLIBCFileExist", 0);
  std::string mapped = kova::accounts::MapPath(path);
  if (mapped.empty()) {
    KLIBCErrSet(KLIB_ERR_PARAM, __FILE__, __LINE__);
    return 0;
  }
  struct stat st;
  return stat(mapped.c_str(), &st) == 0 ? 1 : 0;
}

int KLIBCReadPidFile(const char* path) {
  KOVA_INJECT_OR("KLIBCReadPidFile", -1);
  std::string mapped = kova::accounts::MapPath(path);
  if (mapped.empty()) {
    KLIBCErrSet(KLIB_ERR_PARAM, __FILE__, __LINE__);
    return -1;
  }
  // O_NONBLOCK: a FIFO planted there must not hang the caller; only a
  // regular file is read, anything else counts as no pid file.
  int fd = open(mapped.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    KLIBCErrSet(KLIB_ERR_NOT_FOUND, __FILE__, __LINE__);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    KLIBCErrSet(KLIB_ERR_NOT_FOUND, __FILE__, __LINE__);
    return -1;
  }
  char buf[64];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  int pid = 0;
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buf) ||
      !ParsePid(std::string(buf, static_cast<size_t>(n)), &pid)) {
    KLIBCErrSet(KLIB_ERR_PARAM, __FILE__, __LINE__);
    return -1;
  }
  // EPERM: the process lives but belongs to someone else.
  if (kill(pid, 0) == 0 || errno == EPERM) return pid;
  KLIBCErrSet(KLIB_ERR_NOT_FOUND, __FILE__, __LINE__);
  return -1;
}

}  // extern "C"
