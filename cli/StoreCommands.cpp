// `init`, `import FILE` and `export`: the store's whole content.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "Commands.h"
#include "kova/accounts/Admin.h"

namespace kova::cli {

namespace {

// The import's input: standard input for "-", else the file, which must not
// be a folder. *fd is -1 on failure.
class Input {
 public:
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() {
    if (owned_) close(fd_);
  }

  bool Open(const std::string& path, std::string* error) {
    if (path == "-") {
      fd_ = STDIN_FILENO;
      return true;
    }
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      *error = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    owned_ = true;
    struct stat st;
    if (fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
      *error = "cannot read " + path + ": it is a folder, not a file";
      return false;
    }
    return true;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool owned_ = false;
};

// On a terminal: one line, rewritten every 10^5 entries or every second.
struct ProgressLine {
  uint64_t last_written = 0;
  std::chrono::steady_clock::time_point last_time = std::chrono::steady_clock::now();
  bool shown = false;

  static void Tell(void* context, uint64_t written, uint64_t total) {
    auto* self = static_cast<ProgressLine*>(context);
    const auto now = std::chrono::steady_clock::now();
    if (written != total && written - self->last_written < 100000 &&
        now - self->last_time < std::chrono::seconds(1))
      return;
    self->last_written = written;
    self->last_time = now;
    self->shown = true;
    std::fprintf(stderr, "\rkova-accounts: import: %llu of %llu users and groups written",
                 static_cast<unsigned long long>(written), static_cast<unsigned long long>(total));
  }
};

// Refuses to go on over a store that holds more than the built-in content,
// unless `force`.
int RefuseUnlessFresh(bool force, const char* command, std::string* error) {
  if (force) return 0;
  bool only = false;
  if (int rc = kova::accounts::StoreHoldsOnlyInitContent(&only, error)) return StatusFor(rc);
  if (only) return 0;
  *error = std::string("the store holds more than the built-in groups and users; ") + command +
           " would replace it all: run `" + command + " --force` to do so";
  return kBadInput;
}

}  // namespace


int OpenToReplace(const StoreAccess& store, bool force, const char* command, std::string* error) {
  if (int status = store.Open(true, error)) return status;
  return RefuseUnlessFresh(force, command, error);
}

int InitCommand(const StoreAccess& store, const Args& args, std::string* error) {
  const bool force = args.size() == 1 && args[0] == "--force";
  if (!args.empty() && !force) {
    *error = "init takes only --force";
    return kUsageError;
  }
  if (int status = OpenToReplace(store, force, "init", error)) return status;
  if (int rc = kova::accounts::InitStore(error)) return StatusFor(rc);
  return 0;
}

int ImportCommand(const StoreAccess& store, const Args& args, std::string* error) {
  bool force = false;
  bool merge = false;
  Args files;
  for (const std::string& arg : args) {
    if (arg == "--force") {
      force = true;
    } else if (arg == "--merge") {
      merge = true;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 1) {
    *error = "import needs one file (\"-\" for standard input)";
    return kUsageError;
  }
  if (force && merge) {
    *error = "import takes --merge (keep the rest) or --force (replace it all), not both";
    return kUsageError;
  }
  Input input;
  if (!input.Open(files[0], error)) return kBadInput;
  // Read and judged before the store is opened, so refused input creates
  // nothing.
  kova::accounts::ImportFilePtr content;
  if (kova::accounts::ReadImportFile(input.fd(), &content, error) != 0) return kBadInput;
  // A merge keeps what is stored, so it needs no --force; and it needs a
  // store: a mistyped path is refused rather than made into a new store.
  if (int status = merge ? store.Open(false, error) : OpenToReplace(store, force, "import", error))
    return status;
  ProgressLine line;
  const bool shown = isatty(STDERR_FILENO) == 1;
  if (shown) std::cerr << "kova-accounts: import: " << files[0] << " judged, writing\n";
  const int rc = kova::accounts::WriteImportFile(
      *content, merge ? kova::accounts::ImportMode::kMerge : kova::accounts::ImportMode::kReplace,
      error, shown ? &ProgressLine::Tell : nullptr, &line);
  if (line.shown) std::cerr << "\n";
  if (rc != 0) return StatusFor(rc);
  return 0;
}

int ExportCommand(const StoreAccess& store, const Args& args, std::string* error) {
  if (!args.empty()) {
    *error = "export takes no operand";
    return kUsageError;
  }
  if (int status = store.Open(false, error)) return status;
  std::string out;
  if (int rc = kova::accounts::ExportJson(&out, error)) return StatusFor(rc);
  std::cout << out;
  std::cout.flush();
  if (!std::cout) {
    *error = "cannot write the export";
    return kStoreFailed;
  }
  return 0;
}

}  // namespace kova::cli
