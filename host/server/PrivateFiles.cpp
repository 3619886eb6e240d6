/*
 * Checks ownership and permission bits of what the host is about to use, stopping at the first
 * problem. The root goes first: its links are resolved, then a walk judges the entries under it.
 * The store files and the token file follow, each looked at without following a link. A path that
 * does not exist passes, since it has nothing to judge yet.
 */
#include "PrivateFiles.h"

#include <ftw.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kova::host {

namespace {

// What is wrong with a folder the host uses, or "".
std::string FolderProblem(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (st.st_uid != geteuid()) return "is not owned by the host's user";
  // Mode 0755 passes; 0775 keeps the group write bit after the mask and is refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "is writable by group or others";
  return "";
}

// nftw takes no context: the first problem found by the walk in progress.
// Start-up runs on one thread.
std::string* g_walk_problem = nullptr;

// Called by nftw for each entry. Returning 0 goes on with the walk; 1 ends it and becomes nftw's
// own result.
int JudgeEntry(const char* path, const struct stat* st, int type, struct FTW*) {
  std::string problem;
  if (type == FTW_D || type == FTW_DP) {
    problem = FolderProblem(*st);
  } else if (type == FTW_DNR) {
    problem = "cannot be read";
  } else if (type == FTW_SL) {
    // Mapped paths would lead through it to somewhere else.
    struct stat target;
    if (::stat(path, &target) == 0 && S_ISDIR(target.st_mode)) problem = "is a symlink to a folder";
  }
  if (problem.empty()) return 0;
  *g_walk_problem = std::string(path) + " " + problem;
  return 1;
}

bool CheckRoot(const std::string& root, std::string* error) {
  // Resolving first means the "/" test also catches spellings such as "/var/.." and links to "/".
  // The root itself may be a link: its target is what gets walked.
  char* real = ::realpath(root.c_str(), nullptr);
  if (real == nullptr) {
    if (errno == ENOENT) return true;  // made 0700 by the store's setup
    *error = "cannot check the root folder " + root + ": " + std::strerror(errno);
    return false;
  }
  const std::string resolved = real;
  std::free(real);
  if (resolved == "/") {
    *error = "the root folder must be a private folder (such as /var/lib/kova/root), not /";
    return false;
  }
  std::string problem;
  g_walk_problem = &problem;
  // FTW_PHYS reports links instead of following them, which JudgeEntry relies on. If rc is not 0
  // and problem is still empty, the walk itself failed and errno tells why.
  const int rc = ::nftw(resolved.c_str(), JudgeEntry, 16, FTW_PHYS);
  g_walk_problem = nullptr;
  if (rc == 0) return true;
  *error = problem.empty() ? "cannot check the root folder " + root + ": " + std::strerror(errno)
                           : "refusing to start: " + problem;
  return false;
}

// `what` names the file in the refusal ("the store file").
bool CheckFile(const char* what, const std::string& path, std::string* error) {
  struct stat st;
  // With lstat a symlink is judged as itself, so even one to a sound file is refused as not
  // regular.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    *error = "cannot check " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string problem = PrivateFileProblem(st);
  if (problem.empty()) return true;
  *error = std::string("refusing to start: ") + what + " " + path + " " + problem;
  return false;
}

}  // namespace

std::string PrivateFileProblem(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (st.st_uid != geteuid()) return "is not owned by the host's user";
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return "is open to group or others (chmod 600)";
  return "";
}

bool CheckPrivatePaths(const std::string& root, const std::string& store,
                       const std::string& token_file, std::string* error) {
  if (!CheckRoot(root, error)) return false;
  for (const char* suffix : {"", "-wal", "-shm"})
    if (!CheckFile("the store file", store + suffix, error)) return false;
  return CheckFile("the token file", token_file, error);
}

}  // namespace kova::host
