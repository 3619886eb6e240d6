// The log writes of one request, committed together. Not a platform
// interface: the host opens one scope around each call of a module's entry.
#pragma once

namespace kova::accounts {

// While a scope is open on a thread, the events (KOVALogSet1) and reloads
// (KOVAServiceTypeReload) asked for on that thread are kept, and the end of
// the outermost scope writes them all in one transaction, in the order they
// were asked for. Returns 0, or the library error number when they could
// not be written (then none is). Scopes nest; each thread has its own.
void BeginRequestLog();
int EndRequestLog();

// One request's scope: commits its log writes when it ends.
class RequestLogScope {
 public:
  RequestLogScope() { BeginRequestLog(); }
  ~RequestLogScope() {
    if (!ended_) EndRequestLog();
  }
  RequestLogScope(const RequestLogScope&) = delete;
  RequestLogScope& operator=(const RequestLogScope&) = delete;
  // Commits now (before the answer is sent); 0 or the library error number.
  int End() {
    ended_ = true;
    return EndRequestLog();
  }

 private:
  bool ended_ = false;
};

}  // namespace kova::accounts
