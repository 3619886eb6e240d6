#include "Token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "PrivateFiles.h"

namespace kova::host {

namespace {

constexpr size_t kTokenBytes = 32;
constexpr size_t kTokenHexLength = 2 * kTokenBytes;

struct Fd {
  explicit Fd(int v) : fd(v) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};

// Removes a temporary file unless it was handed over.
struct TempFile {
  std::string path;
  ~TempFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

std::string Reason(const std::string& what, const std::string& path, int err) {
  std::string line = what + " " + path;
  if (err != 0) line += ": " + std::string(std::strerror(err));
  return line;
}

bool RandomHex(std::string* out) {
  unsigned char bytes[kTokenBytes];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  out->clear();
  for (unsigned char b : bytes) {
    out->push_back(kHex[b >> 4]);
    out->push_back(kHex[b & 0x0F]);
  }
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes a new token beside `path` and links it into place: link() never
// replaces a file, so a token another process made first is kept, and no
// reader ever sees a half-written file. Returns 0, EEXIST, or another errno.
int CreateToken(const std::string& path, std::string* error) {
  std::string hex;
  if (!RandomHex(&hex)) {
    *error = Reason("cannot get random bytes for token file", path, errno);
    return EIO;
  }
  TempFile temp{path + ".XXXXXX"};
  Fd fd(::mkostemp(&temp.path[0], O_CLOEXEC));  // mode 0600
  if (fd.fd < 0) {
    int err = errno;
    temp.path.clear();
    *error = Reason("cannot create token file", path, err);
    return err;
  }
  if (!WriteAll(fd.fd, hex + "\n") || ::fsync(fd.fd) != 0) {
    *error = Reason("cannot write token file", path, errno);
    return EIO;
  }
  if (::link(temp.path.c_str(), path.c_str()) != 0) {
    int err = errno;
    if (err != EEXIST) *error = Reason("cannot create token file", path, err);
    return err;
  }
  return 0;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool ReadToken(const std::string& path, std::string* token, std::string* error) {
  // Never through a symlink, and a FIFO planted there does not hang the open.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (fd.fd < 0) {
    *error = Reason("cannot open token file", path, errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd.fd, &st) != 0) {
    *error = Reason("cannot stat token file", path, errno);
    return false;
  }
  const std::string problem = PrivateFileProblem(st);
  if (!problem.empty()) {
    *error = "token file " + path + " " + problem;
    return false;
  }
  // Anything longer than a token with generous whitespace is not a token file.
  char buf[512];
  std::string text;
  for (;;) {
    ssize_t n = ::read(fd.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = Reason("cannot read token file", path, errno);
      return false;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > sizeof buf) break;
  }
  const char* kSpace = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(kSpace);
  const size_t last = text.find_last_not_of(kSpace);
  std::string trimmed = first == std::string::npos ? "" : text.substr(first, last - first + 1);
  bool ok = trimmed.size() == kTokenHexLength;
  for (char c : trimmed) ok = ok && IsHex(c);
  if (!ok) {
    *error = Reason("token file does not hold 64 hex characters:", path, 0);
    return false;
  }
  *token = std::move(trimmed);
  return true;
}

}  // namespace

bool LoadOrCreateToken(const std::string& path, std::string* token, std::string* error) {
  if (path.empty()) {
    *error = "no token file given";
    return false;
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      *error = Reason("cannot stat token file", path, errno);
      return false;
    }
    int rc = CreateToken(path, error);
    if (rc != 0 && rc != EEXIST) return false;
  }
  return ReadToken(path, token, error);
}

bool BearerMatches(const std::string& token, const std::string& authorization) {
  static const char kScheme[] = "Bearer ";
  const size_t scheme = sizeof kScheme - 1;
  if (token.empty() || authorization.size() != scheme + token.size()) return false;
  if (authorization.compare(0, scheme, kScheme) != 0) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < token.size(); ++i) {
    diff |= static_cast<unsigned char>(authorization[scheme + i] ^ token[i]);
  }
  return diff == 0;
}

}  // namespace kova::host
