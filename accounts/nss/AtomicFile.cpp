/*
 * Replaces a file so that readers see either the old content or the complete new one. ReplaceFile
 * writes a temporary in the same folder, syncs it and renames it over the target; the TempName
 * guard removes it if a step before the rename fails.
 */
#include "nss/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "kova/klib_error.h"
#include "nss/UniqueFd.h"

namespace kova::accounts::nss {

namespace {

Status Failed(const std::string& step, const std::string& path) {
  return KOVA_FAIL(KLIB_ERR_STORE, "cannot " + step + " " + path + ": " + std::strerror(errno));
}

// Removes the temporary unless it became the file.
class TempName {
 public:
  explicit TempName(std::string name) : name_(std::move(name)) {}
  ~TempName() {
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  TempName(const TempName&) = delete;
  TempName& operator=(const TempName&) = delete;
  const std::string& name() const { return name_; }
  // Called once the rename has succeeded, when the temporary name no longer belongs to this call.
  void Keep() { name_.clear(); }

 private:
  std::string name_;
};

// write may take only part of the data, so the loop goes on from `done`.
Status WriteAll(int fd, const std::string& content, const std::string& name) {
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed("write", name);
    done += static_cast<size_t>(n);
  }
  return Status::Ok();
}

}  // namespace

Status ReplaceFile(const std::string& path, const std::string& content, mode_t mode) {
  size_t slash = path.rfind('/');
  // Refuses "group", which has no folder, and "/etc/", which has no file name.
  if (slash == std::string::npos || slash + 1 == path.size())
    return KOVA_FAIL(KLIB_ERR_PARAM, "not a file path: " + path);
  // "/etc/group" gives "/etc" and the pattern "/etc/.group.XXXXXX"; "/group" gives "/" and
  // "/.group.XXXXXX".
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  // Hidden, so nothing that lists the folder takes it for a file of its own.
  std::string pattern = folder + (slash == 0 ? "" : "/") + "." + path.substr(slash + 1) + ".XXXXXX";
  // mkostemp writes the chosen name into its argument, so it needs a writable, NUL-terminated
  // copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  UniqueFd fd(::mkostemp(buffer.data(), O_CLOEXEC));
  if (!fd.valid()) return Failed("create a file in", folder);
  TempName temp(buffer.data());
  // mkostemp makes 0600; readers of the file are every process.
  if (::fchmod(fd.get(), mode) != 0) return Failed("set the mode of", temp.name());
  KOVA_TRY(WriteAll(fd.get(), content, temp.name()));
  // Synced before the rename, or a crash could leave the final name on incomplete content.
  if (::fsync(fd.get()) != 0) return Failed("fsync", temp.name());
  if (!fd.Close()) return Failed("close", temp.name());
  if (::rename(temp.name().c_str(), path.c_str()) != 0) return Failed("rename over", path);
  temp.Keep();
  // The rename lasts only once the folder is on disk.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // On this failure the new content is already in place under `path`, though an error is returned.
  if (!dir.valid() || ::fsync(dir.get()) != 0) return Failed("fsync the folder", folder);
  return Status::Ok();
}

}  // namespace kova::accounts::nss
