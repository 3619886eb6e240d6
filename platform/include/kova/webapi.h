// Web API host framework: what a loadable module sees of the host.
//
// A module exports GetAPITable(); the host reads its rows up to the all-zero
// row and calls the entry function of the matching (api, version, method) with
// a request and a response that outlive the call. Entry functions run on the
// host's worker threads, many at a time.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

namespace KOVA {

// The parameters of one request: the members of the JSON object the client sent.
class APIRequest {
 public:
  APIRequest() = default;
  // `params` should be an object; anything else reads as no parameters.
  explicit APIRequest(Json::Value params);

  // The parameter as sent when present, else a copy of `def`.
  Json::Value GetParam(const std::string& name, const Json::Value& def) const;
  // True when the request carries the parameter (a JSON null counts as carried).
  bool HasParam(const std::string& name) const;

  const Json::Value& Params() const { return params_; }

 private:
  Json::Value params_{Json::objectValue};
};

// The answer of one request: success with data, or failure with a code.
// The last Set* call wins; a response never set is reported by the host as an
// unset answer.
class APIResponse {
 public:
  void SetSuccess(const Json::Value& data);
  void SetError(int code, const Json::Value& data);

  bool IsSet() const { return set_; }
  bool IsSuccess() const { return success_; }
  int Code() const { return code_; }
  const Json::Value& Data() const { return data_; }

 private:
  bool set_ = false;
  bool success_ = false;
  int code_ = 0;
  Json::Value data_;
};

}  // namespace KOVA

// Base of request handlers that guard their work with an advisory lock file.
//
// Locks are flock(2) on the path mapped under the store's root (see
// kova/accounts/Setup.h), opened with O_CREAT|O_NOFOLLOW|O_CLOEXEC, mode 0600:
// a symlink at the path is refused. A lock that is not free waits at most the
// host's lock wait (SetLockWait, default 5 s), then fails with library error
// 0x0400 in the core error state (KLIBCErrGet). Not thread-safe per object;
// each handler lives on one thread.
class ServerFormHandler {
 public:
  explicit ServerFormHandler(const char* lock_path);
  ServerFormHandler(const ServerFormHandler&) = delete;
  ServerFormHandler& operator=(const ServerFormHandler&) = delete;

  virtual int Process();
  virtual void HandleLoadAction();
  virtual void HandleApplyAction();
  // Releases a lock taken by ExLock/ShLock.
  virtual ~ServerFormHandler();
  // Exclusive / shared lock on the handler's lock file; true when held.
  virtual bool ExLock();
  virtual bool ShLock();
  virtual bool Authenticate();

  // Locks `path` exclusively and stores the descriptor in *fd; non-zero when
  // held. `flag` true asks for a shared lock. The caller releases with
  // UnlockFile(*fd).
  static int LockFile(const char* path, bool flag, int* fd);
  // Releases a lock taken by LockFile; -1 is accepted and ignored.
  static int UnlockFile(int fd);

  // Host setting: how long a lock call waits before failing. Thread-safe.
  static void SetLockWait(int milliseconds);
  static int LockWait();

 private:
  std::string lock_path_;
  int lock_fd_ = -1;
};

typedef void (*APIEntryFunc)(KOVA::APIRequest* request, KOVA::APIResponse* response);

// One row of a module's method table. A row whose fields are all zero ends it.
struct APIMethodEntry {
  const char* api;
  int32_t version;
  const char* method;
  APIEntryFunc func;
};

// The symbol a module exports for the host.
typedef const APIMethodEntry* (*GetAPITableFunc)();
