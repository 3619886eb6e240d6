// A real OpenLDAP server for a test: slapd.conf in a fresh temporary folder
// (back_mdb with dbnosync, the core, cosine, inetorgperson schemas and nis or
// the rfc2307bis variant shipped beside this file), entries loaded with
// `slapadd -q`, then slapd started as its own process on a free 127.0.0.1
// port and on a Unix socket in the folder (ldapi). Ready once the server on
// that port proves to be this one (the reader reads this server's own marker
// in the base entry) and the process is still alive; another test's server
// that took the port meanwhile makes it start again on another. The
// destructor stops it by its pid.
//
// Under dc=example,dc=com: ou=groups, ou=people, and two readers that may read
// everything (nobody else may read anything): kReaderDn without any size
// limit, kLimitedDn under the server's `size_limit`.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "TempDir.h"

namespace kova::test {

struct SlapdConfig {
  bool rfc2307bis = false;  // groups are groupOfNames + posixGroup (member DNs)
  bool tls = false;         // StartTLS with a certificate of a CA made here
  int size_limit = 100;     // what kLimitedDn meets (soft and hard)
};

class Slapd {
 public:
  static constexpr const char* kSuffix = "dc=example,dc=com";
  static constexpr const char* kGroups = "ou=groups,dc=example,dc=com";
  static constexpr const char* kPeople = "ou=people,dc=example,dc=com";
  static constexpr const char* kReaderDn = "cn=reader,dc=example,dc=com";
  static constexpr const char* kLimitedDn = "cn=limited,dc=example,dc=com";
  // Both readers' password (for ldapsearch -w; secret_file() holds it too).
  static constexpr const char* kReaderSecret = "reader-secret";

  // `ldif`: entries below the base ones, loaded before the start. Failures
  // are ADD_FAILUREs; ok() tells whether the server runs.
  Slapd(const SlapdConfig& config, const std::string& ldif);
  ~Slapd();
  Slapd(const Slapd&) = delete;
  Slapd& operator=(const Slapd&) = delete;

  bool ok() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& uri() const { return uri_; }
  // The same server on a Unix socket in its folder.
  std::string ldapi_uri() const;
  // Files (mode 0600) holding the readers' password, and a wrong one.
  std::string secret_file() const { return dir_.Join("reader.secret"); }
  std::string wrong_secret_file() const { return dir_.Join("wrong.secret"); }
  // The CA that signed the server's certificate, and one that did not.
  std::string ca_file() const { return dir_.Join("ca.pem"); }
  std::string other_ca_file() const { return dir_.Join("other-ca.pem"); }
  const TempDir& dir() const { return dir_; }
  // The description of this server's base entry, which no other has.
  std::string marker() const;

  // SIGSTOP / SIGCONT: a server that stops answering and comes back.
  void Pause();
  void Resume();
  // Applies LDIF change records as the directory's manager (ldapmodify);
  // false, with an ADD_FAILURE, when the tool refuses them.
  bool Modify(const std::string& ldif);
  // Stops the server now and waits for it; the destructor then does nothing.
  void Stop();

 private:
  bool WriteFiles(const SlapdConfig& config, const std::string& ldif);
  bool MakeCertificates();
  bool Start();

  TempDir dir_;
  std::string uri_;
  pid_t pid_ = -1;
  bool paused_ = false;
};

// What answers on an LDAP address a test gave its server.
enum class SlapdAnswer {
  kNone,     // nothing answers (yet)
  kOurs,     // the server whose base entry carries `marker`
  kForeign,  // another server, which took the port meanwhile
};

// Only a test server takes its reader's password, and only the server a
// test started carries its marker: a server that answers otherwise, or
// refuses the reader, is another one.
SlapdAnswer ProbeSlapd(const std::string& uri, const std::string& marker);

// A posixGroup entry below Slapd::kGroups, as LDIF (with its blank line).
// rfc2307: members by memberUid; rfc2307bis: by member DN (uid=M under
// Slapd::kPeople unless M contains "=", then M is the DN itself).
std::string GroupLdif(bool rfc2307bis, const std::string& cn, unsigned gid,
                      const std::vector<std::string>& members,
                      const std::string& description = "");
// A posixAccount (inetOrgPerson) entry below Slapd::kPeople.
std::string UserLdif(const std::string& uid, unsigned uid_number);

}  // namespace kova::test
