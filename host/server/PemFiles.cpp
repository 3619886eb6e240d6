/*
 * Loads the certificate and then the key through one helper that opens each path once and takes
 * its checks from the open descriptor, so the file judged is the file read. A certificate that
 * fails stops the call before the key is opened. A failed read leaves that file's output string
 * untouched.
 */
#include "PemFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Descriptor.h"
#include "PrivateFiles.h"

namespace kova::host {

namespace {

// Far more than a certificate chain or key is.
constexpr off_t kMaxPemBytes = 1 << 20;

bool ReadPem(const std::string& path, const char* what, bool secret, std::string* out,
             std::string* error) {
  const std::string name = std::string(what) + " " + path;
  const int follow = secret ? O_NOFOLLOW : 0;
  // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer; the S_ISREG
  // test below then turns it away.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | follow));
  if (fd.get() < 0) {
    *error = "cannot open " + name + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = name + " is not a regular file";
    return false;
  }
  const std::string problem = secret ? PrivateFileProblem(st) : "";
  if (!problem.empty()) {
    *error = "refusing to start: " + name + " " + problem;
    return false;
  }
  if (st.st_size <= 0 || st.st_size > kMaxPemBytes) {
    *error = name + " is empty or too large";
    return false;
  }
  // The size is fixed here: a file that shrinks meanwhile makes read return 0 and is refused.
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), &text[got], text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = "cannot read " + name;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  *out = std::move(text);
  return true;
}

}  // namespace

bool ReadTlsFiles(const std::string& cert_path, const std::string& key_path, std::string* cert,
                  std::string* key, std::string* error) {
  return ReadPem(cert_path, "TLS certificate", false, cert, error) &&
         ReadPem(key_path, "TLS key", true, key, error);
}

}  // namespace kova::host
