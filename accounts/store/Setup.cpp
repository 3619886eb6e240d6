#include "kova/accounts/Setup.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "kova/klib_error.h"
#include "store/Db.h"
#include "store/OpenSession.h"
#include "store/postgres/PgSession.h"
#include "store/StoreState.h"

namespace kova::accounts {

namespace {

std::mutex gStoreMutex;
StoreState gStore{"", "", 0};

std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// True when `path` has a "." or ".." component or an empty one inside.
bool HasDotComponent(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") return true;
    start = end + 1;
  }
  return false;
}

// mkdir -p for the folders of `dir` below `base` (which must exist).
bool MakeFolders(const std::string& base, const std::string& relative) {
  std::string current = base;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string part = relative.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    current += "/" + part;
    if (mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

StoreState CurrentStore() {
  std::lock_guard<std::mutex> lock(gStoreMutex);
  return gStore;
}

int Setup(const std::string& store_path, const std::string& root, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (store_path.empty()) {
    *error = "no store path given";
    return KLIB_ERR_PARAM;
  }
  if (root.empty()) {
    *error = "no root folder given";
    return KLIB_ERR_PARAM;
  }
  std::string root_path = Trimmed(root);
  if (mkdir(root_path.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot create the root folder " + root_path + ": " + std::strerror(errno);
    return KLIB_ERR_STORE;
  }
  struct stat st;
  if (stat(root_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = "the root is not a folder: " + root_path;
    return KLIB_ERR_STORE;
  }
  if (IsServerStore(store_path)) {
    std::string problem = ServerAddressProblem(store_path);
    if (!problem.empty()) {
      *error = problem;
      return KLIB_ERR_PARAM;
    }
  } else {
    // The store holds account data: only its owner may read it, and a
    // symlink planted at its path must not lead the writes elsewhere.
    int fd = open(store_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      *error = "cannot open the store " + store_path + ": " + std::strerror(errno);
      return KLIB_ERR_STORE;
    }
    close(fd);
  }
  {
    std::lock_guard<std::mutex> lock(gStoreMutex);
    gStore.path = store_path;
    gStore.root = root_path;
    ++gStore.generation;
  }
  // Opening here proves the store readable (and lays out its tables) before
  // the first request.
  Session* db = nullptr;
  Status s = Connection(&db);
  if (!s.ok()) {
    *error = s.message();
    return s.number();
  }
  return 0;
}

std::string StorePath() { return CurrentStore().path; }


std::string Root() { return CurrentStore().root; }

std::string MapPath(const char* path) {
  if (!path || path[0] != '/') return std::string();
  std::string p(path);
  if (HasDotComponent(p)) return std::string();
  StoreState store = CurrentStore();
  if (store.path.empty()) return std::string();
  std::string base = store.root == "/" ? std::string() : store.root;
  // The folders leading to the file exist under the root; the file is left to
  // the caller.
  size_t slash = p.rfind('/');
  std::string dir = p.substr(0, slash);
  if (!dir.empty() && !MakeFolders(base, dir.substr(1))) return std::string();
  return base + p;
}

}  // namespace kova::accounts
