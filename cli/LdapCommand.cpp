// `ldap refresh` and `ldap status`: the store's copy of the directory.
#include <json/writer.h>
#include <signal.h>

#include <iostream>

#include "Commands.h"
#include "kova/accounts/Ldap.h"
#include "kova/common/LogLine.h"

namespace kova::cli {

namespace {

// One line on success, e.g. "ldap refresh: 1000 groups, 2000 users; +3 ~1 -2;
// 412 ms"; entries left out go to standard error, one line each. The
// directory's texts (DNs, its diagnostics) are printed with their control
// characters escaped.
int RunLdapRefresh(std::string* error) {
  // A directory that hangs up must not end the tool.
  signal(SIGPIPE, SIG_IGN);
  kova::accounts::LdapRefreshResult r;
  int rc = kova::accounts::RefreshLdap(&r);
  for (const std::string& line : r.skipped)
    std::cerr << "kova-accounts: left out " << kova::EscapeControls(line) << "\n";
  if (rc != 0) {
    *error = "ldap refresh: " + kova::EscapeControls(r.error);
    return kStoreFailed;
  }
  std::cout << "ldap refresh: " << r.groups << " groups, " << r.users << " users; +" << r.added
            << " ~" << r.changed << " -" << r.removed << "; " << r.elapsed_ms << " ms\n";
  return 0;
}

int RunLdapStatus(std::string* error) {
  kova::accounts::LdapStatus s;
  if (kova::accounts::ReadLdapStatus(&s, error) != 0) return kStoreFailed;
  Json::Value out(Json::objectValue);
  out["bound"] = s.bound;
  out["groups"] = Json::Int64(s.groups);
  out["users"] = Json::Int64(s.users);
  out["last_success"] = s.has_success ? Json::Value(s.last_success) : Json::Value();
  out["last_error"] = s.has_error ? Json::Value(s.last_error) : Json::Value();
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  std::cout << Json::writeString(builder, out) << "\n";
  return 0;
}

}  // namespace

int LdapCommand(const StoreAccess& store, const Args& args, std::string* error) {
  if (args.size() != 1 || (args[0] != "refresh" && args[0] != "status")) {
    *error = "usage: ldap refresh | ldap status";
    return kUsageError;
  }
  if (int status = store.Open(false, error)) return status;
  return args[0] == "refresh" ? RunLdapRefresh(error) : RunLdapStatus(error);
}

}  // namespace kova::cli
