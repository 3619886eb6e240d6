/*
 * Loads a password from a file into memory and overwrites the copies it makes. Read opens the file
 * once, checks owner, mode and size on that descriptor, and only then reads through a stack buffer
 * into the member string.
 */
#include "ldap/Secret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kova::accounts {

namespace {

constexpr size_t kMaxSecretBytes = 4096;

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

Secret::~Secret() {
  if (!text_.empty()) explicit_bzero(text_.data(), text_.size());
}

Outcome Secret::Read(const std::string& path) {
  auto refuse = [&](const std::string& why) {
    return Outcome::Fail(LdapFailure::kSettings, "ldap.secret_file " + path + ": " + why);
  };
  // O_NONBLOCK keeps open from hanging on a FIFO, which the regular-file check then refuses.
  Fd file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (file.fd < 0) return refuse(std::strerror(errno));
  struct stat st;
  if (fstat(file.fd, &st) != 0) return refuse(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  if (st.st_uid != geteuid()) return refuse("not owned by this process's user");
  if (st.st_mode & 077) return refuse("readable or writable by group or others (chmod 600)");
  if (st.st_size > static_cast<off_t>(kMaxSecretBytes)) return refuse("larger than 4 KiB");
  // The spare byte shows a file that grew after fstat: 4097 bytes read means too large. A trailing
  // newline counts towards the limit, so 4096 characters plus newline are refused.
  char buf[kMaxSecretBytes + 1];
  size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = read(file.fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      explicit_bzero(buf, sizeof buf);
      return refuse(std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > kMaxSecretBytes) {
    explicit_bzero(buf, sizeof buf);
    return refuse("larger than 4 KiB");
  }
  if (got > 0 && buf[got - 1] == '\n') --got;
  // Wiped before assign, which may free the old buffer or overwrite only part of it.
  if (!text_.empty()) explicit_bzero(text_.data(), text_.size());
  text_.assign(buf, got);
  explicit_bzero(buf, sizeof buf);
  // An empty password would make the bind an anonymous one that servers let pass.
  if (text_.empty()) return refuse("empty");
  return Outcome::Ok();
}

}  // namespace kova::accounts
