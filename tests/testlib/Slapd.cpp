/*
 * Runs a private slapd for a test, with its configuration, database, certificates and log in a
 * temporary folder. The constructor writes the files and fills the database offline with slapadd,
 * then starts the server on a free port, trying again with the same files when a start fails. A
 * start counts once the base entry read back over LDAP carries this folder's marker, which proves
 * that no other test's server is answering. `pid_` is the server's process while there is one and
 * -1 after it was reaped; Stop, Pause and Resume act on it.
 */
#include "Slapd.h"

#include <gtest/gtest.h>
#include <ldap.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "Process.h"
#include "TempStore.h"

namespace kova::test {

namespace {

constexpr const char* kSlapd = "/usr/sbin/slapd";
constexpr const char* kSlapadd = "/usr/sbin/slapadd";
constexpr const char* kLdapModify = "/usr/bin/ldapmodify";
constexpr const char* kOpenssl = "/usr/bin/openssl";
constexpr const char* kManagerDn = "cn=manager,dc=example,dc=com";
constexpr const char* kManagerSecret = "manager-secret";

bool WriteFile(const std::string& path, const std::string& text, mode_t mode = 0600) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return false;
  }
  // The mode given when a file is created is cut by the umask, and an existing file keeps its old
  // one; chmod sets it exactly.
  return chmod(path.c_str(), mode) == 0;
}

// LDIF needs base64 for values beyond plain ASCII.
bool SafeLdif(const std::string& v) {
  // A leading space would be lost as padding after the colon, a leading ":" would announce base64
  // and a leading "<" a URL. Control characters include the line end, which would cut the value
  // short.
  if (v.empty()) return true;
  if (v[0] == ' ' || v[0] == ':' || v[0] == '<' || v.back() == ' ') return false;
  for (unsigned char c : v)
    if (c < 0x20 || c >= 0x7f) return false;
  return true;
}

// Three bytes make 24 bits, written as four characters of 6 bits each, the highest first. The
// casts keep bytes above 0x7f from being sign-extended over their neighbours.
std::string Base64(const std::string& in) {
  static const char* kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                 (static_cast<unsigned char>(in[i + 1]) << 8) | static_cast<unsigned char>(in[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
  }
  // One or two bytes are left: the missing ones count as zero bits and "=" fills up the group of
  // four. "Hi" is 0x48 0x69, so v is 0x486900; its 6-bit parts 18, 6 and 36 give "SGk", then "="
  // follows.
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The double colon tells LDIF readers that the value is base64.
std::string Line(const std::string& attr, const std::string& value) {
  if (SafeLdif(value)) return attr + ": " + value + "\n";
  return attr + ":: " + Base64(value) + "\n";
}

// `marker` is the base entry's description, which tells this server from
// another test's that took its port.
std::string BaseEntries(const std::string& limited_note, const std::string& marker) {
  // The base entry comes first because the others lie below it. Each entry ends with a blank line,
  // the last one too, so the caller's LDIF can be appended directly.
  return "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\n"
         "dc: example\no: Example\n" + Line("description", marker) + "\n"
         "dn: ou=groups,dc=example,dc=com\nobjectClass: organizationalUnit\nou: groups\n\n"
         "dn: ou=people,dc=example,dc=com\nobjectClass: organizationalUnit\nou: people\n\n"
         "dn: cn=reader,dc=example,dc=com\nobjectClass: organizationalRole\n"
         "objectClass: simpleSecurityObject\ncn: reader\nuserPassword: " +
         std::string(Slapd::kReaderSecret) +
         "\n\n"
         "dn: cn=limited,dc=example,dc=com\nobjectClass: organizationalRole\n"
         "objectClass: simpleSecurityObject\ncn: limited\ndescription: " +
         limited_note + "\nuserPassword: " + Slapd::kReaderSecret + "\n\n";
}

}  // namespace

// Members may be plain names or, with `rfc2307bis`, whole DNs. There "ann" becomes a `member`
// value starting with "uid=ann,", while a text with "=" in it is taken as a DN and kept. Without
// it each text goes into memberUid as it stands.
std::string GroupLdif(bool rfc2307bis, const std::string& cn, unsigned gid,
                      const std::vector<std::string>& members, const std::string& description) {
  std::string out = Line("dn", "cn=" + cn + "," + Slapd::kGroups);
  // In the rfc2307bis schema posixGroup is auxiliary, so the entry needs a structural class beside
  // it. In nis.schema posixGroup is structural itself.
  if (rfc2307bis) out += "objectClass: groupOfNames\n";
  else out += "objectClass: top\n";
  out += "objectClass: posixGroup\n" + Line("cn", cn) + "gidNumber: " + std::to_string(gid) + "\n";
  if (!description.empty()) out += Line("description", description);
  for (const std::string& m : members) {
    if (!rfc2307bis) out += Line("memberUid", m);
    else if (m.find('=') != std::string::npos) out += Line("member", m);
    else out += Line("member", "uid=" + m + "," + Slapd::kPeople);
  }
  // groupOfNames must have a member.
  if (rfc2307bis && members.empty()) out += Line("member", std::string("cn=nobody,") + Slapd::kPeople);
  return out + "\n";
}

std::string UserLdif(const std::string& uid, unsigned uid_number) {
  // inetOrgPerson requires cn and sn, so the uid serves for these as well.
  return Line("dn", "uid=" + uid + "," + Slapd::kPeople) +
         "objectClass: inetOrgPerson\nobjectClass: posixAccount\n" + Line("uid", uid) +
         Line("cn", uid) + Line("sn", uid) + "uidNumber: " + std::to_string(uid_number) +
         "\ngidNumber: 100\nhomeDirectory: /home/" + std::to_string(uid_number) + "\n\n";
}

Slapd::Slapd(const SlapdConfig& config, const std::string& ldif) {
  // WriteFiles reports its own failures. Its files name no port, so every start attempt can use
  // them unchanged.
  if (!WriteFiles(config, ldif)) return;
  // A port found free may be taken before slapd binds it: try a few.
  for (int attempt = 0; attempt < 5; ++attempt)
    if (Start()) return;
  ADD_FAILURE() << "slapd did not start; see " << dir_.Join("slapd.log");
}

Slapd::~Slapd() { Stop(); }

std::string Slapd::ldapi_uri() const {
  std::string uri = "ldapi://";
  for (char c : dir_.Join("ldapi")) {
    if (c == '/') uri += "%2F";
    else uri += c;
  }
  return uri;
}

// Makes two separate authorities and a server certificate signed by the first. A client that
// trusts only `other-ca` therefore cannot verify this server.
bool Slapd::MakeCertificates() {
  auto run = [](const std::vector<std::string>& args) {
    CliResult r = RunProgram(kOpenssl, args);
    if (r.status != 0) ADD_FAILURE() << "openssl failed: " << r.err;
    return r.status == 0;
  };
  auto ca = [&](const std::string& name, const std::string& subject) {
    return run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", dir_.Join(name + ".key"), "-out", dir_.Join(name + ".pem"),
                "-days", "2", "-subj", subject, "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  };
  if (!ca("ca", "/CN=kova test CA") || !ca("other-ca", "/CN=kova other CA")) return false;
  if (!WriteFile(dir_.Join("server.ext"),
                 "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                 "extendedKeyUsage=serverAuth\nkeyUsage=critical,digitalSignature\n"))
    return false;
  // The signing request has to exist before the authority can sign it; && stops after the first
  // step that fails.
  return run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", dir_.Join("server.key"), "-out", dir_.Join("server.csr"), "-subj",
              "/CN=127.0.0.1"}) &&
         run({"x509", "-req", "-in", dir_.Join("server.csr"), "-CA", dir_.Join("ca.pem"), "-CAkey",
              dir_.Join("ca.key"), "-CAcreateserial", "-out", dir_.Join("server.pem"), "-days", "2",
              "-extfile", dir_.Join("server.ext")});
}

// The order matters: the configuration names the certificates and the database folder, and slapadd
// needs that folder, the configuration and the entries in place.
bool Slapd::WriteFiles(const SlapdConfig& config, const std::string& ldif) {
  if (config.tls && !MakeCertificates()) return false;
  const std::string schema = "/etc/ldap/schema/";
  // Only one of the two schemas may be loaded, as both define posixGroup and related names.
  std::string nis = config.rfc2307bis ? KOVA_SOURCE_DIR "/tests/testlib/rfc2307bis.schema"
                                      : schema + "nis.schema";
  std::string conf = "include " + schema + "core.schema\ninclude " + schema +
                     "cosine.schema\ninclude " + schema + "inetorgperson.schema\ninclude " + nis +
                     "\n"
                     "pidfile " + dir_.Join("slapd.pid") + "\nargsfile " + dir_.Join("slapd.args") +
                     "\nmodulepath /usr/lib/ldap\nmoduleload back_mdb\n"
                     "sizelimit " + std::to_string(config.size_limit) + "\n";
  if (config.tls)
    conf += "TLSCACertificateFile " + dir_.Join("ca.pem") + "\nTLSCertificateFile " +
            dir_.Join("server.pem") + "\nTLSCertificateKeyFile " + dir_.Join("server.key") + "\n";
  // slapd applies the first access rule whose target matches, so the userPassword rule must
  // precede the general one; otherwise both readers could read the passwords. Anonymous clients
  // may use a password just to bind. The reader is freed from the size limit, while the limited
  // account stays under `config.size_limit`. dbnosync skips flushing to disk on commit, which
  // costs durability in a system crash.
  conf +=
      "access to dn.base=\"\" by * read\n"
      "access to dn.base=\"cn=Subschema\" by * read\n"
      "database mdb\nmaxsize 4294967296\nsuffix \"dc=example,dc=com\"\n"
      "rootdn \"" + std::string(kManagerDn) + "\"\nrootpw " + kManagerSecret +
      "\ndirectory " + dir_.Join("db") +
      "\ndbnosync\n"
      "index objectClass eq\nindex cn,uid eq,sub\nindex gidNumber,uidNumber eq\n"
      "index memberUid eq\nindex entryUUID eq\n" +
      std::string(config.rfc2307bis ? "index member eq\n" : "") +
      "limits dn.exact=\"" + kReaderDn +
      "\" size=unlimited size.prtotal=unlimited time=unlimited\n"
      "access to attrs=userPassword by anonymous auth by * none\n"
      "access to * by dn.exact=\"" + kReaderDn + "\" read by dn.exact=\"" + kLimitedDn +
      "\" read by * none\n";
  if (mkdir(dir_.Join("db").c_str(), 0700) != 0) return false;
  if (!WriteFile(dir_.Join("slapd.conf"), conf) ||
      !WriteFile(dir_.Join("entries.ldif"), BaseEntries("limited", marker()) + ldif) ||
      !WriteFile(secret_file(), std::string(Slapd::kReaderSecret) + "\n") ||
      !WriteFile(wrong_secret_file(), "not-the-secret\n")) {
    ADD_FAILURE() << "cannot write the slapd files";
    return false;
  }
  // slapadd writes the database files directly, so this must happen before a server has them open.
  // -q skips some consistency checks for speed.
  CliResult add = RunProgram(kSlapadd, {"-q", "-f", dir_.Join("slapd.conf"), "-l",
                                        dir_.Join("entries.ldif")});
  if (add.status != 0) {
    ADD_FAILURE() << "slapadd failed: " << add.err;
    return false;
  }
  return true;
}

// Makes one attempt on a new port. On false the child was stopped or had ended by itself, so the
// constructor can call this again.
bool Slapd::Start() {
  int port = FreePort();
  if (port == 0) return false;
  std::string url = "ldap://127.0.0.1:" + std::to_string(port) + "/";
  std::string log = dir_.Join("slapd.log");
  std::string conf = dir_.Join("slapd.conf");
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Opened for appending, so the log keeps the messages of earlier attempts; stdout then follows
    // stderr into it.
    FILE* f = freopen(log.c_str(), "a", stderr);
    (void)f;
    dup2(2, 1);
    // -d keeps slapd in the foreground, so this pid is the server's.
    std::string urls = url + " " + ldapi_uri();
    execl(kSlapd, kSlapd, "-d", "0", "-f", conf.c_str(), "-h", urls.c_str(), (char*)nullptr);
    _exit(127);
  }
  // Set before the wait, because the probe uses the address and Stop needs the pid if the attempt
  // is given up.
  pid_ = pid;
  uri_ = url;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // An early exit is noticed here, without waiting out the 20 seconds. It has also reaped the
    // child, so the pid is cleared and Stop will not signal it.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    switch (ProbeSlapd(uri_, marker())) {
      case SlapdAnswer::kOurs:
        if (waitpid(pid_, &status, WNOHANG) == 0) return true;
        break;
      case SlapdAnswer::kForeign:
        // Another test's server holds the port; ours cannot bind it.
        Stop();
        return false;
      case SlapdAnswer::kNone:
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop();
  return false;
}

// The temporary folder tells servers apart that run at the same time.
std::string Slapd::marker() const { return "kova test server in " + dir_.path(); }

// Binds as the reader and reads the base entry's description. No connection or no reply in time
// gives kNone, so the caller asks again; a reply without the marker gives kForeign. An LDAP error
// such as wrong credentials is also a reply, hence a foreign server.
SlapdAnswer ProbeSlapd(const std::string& uri, const std::string& marker) {
  using Answer = SlapdAnswer;
  LDAP* ld = nullptr;
  if (ldap_initialize(&ld, uri.c_str()) != LDAP_SUCCESS) return Answer::kNone;
  int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  // One second bounds connecting as well as each operation, so a silent peer cannot use up the
  // caller's whole wait.
  timeval wait{1, 0};
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &wait);
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &wait);
  Answer answer = Answer::kNone;
  // berval wants a mutable pointer, so the constant is copied; the copy has to live until the bind
  // returns.
  std::string secret = Slapd::kReaderSecret;
  berval cred{secret.size(), secret.data()};
  int rc = ldap_sasl_bind_s(ld, Slapd::kReaderDn, LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
  LDAPMessage* res = nullptr;
  if (rc == LDAP_SUCCESS) {
    char description[] = "description";
    char* attrs[] = {description, nullptr};
    rc = ldap_search_ext_s(ld, Slapd::kSuffix, LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0, nullptr,
                           nullptr, &wait, 0, &res);
  }
  if (rc == LDAP_SUCCESS) {
    // Foreign until a value proves otherwise: an empty result or a missing description is an
    // answer from some other server too. Values are compared by length, as they need not end in a
    // zero byte.
    answer = Answer::kForeign;
    LDAPMessage* entry = ldap_first_entry(ld, res);
    berval** values = entry ? ldap_get_values_len(ld, entry, "description") : nullptr;
    for (int i = 0; values && values[i]; ++i)
      if (std::string(values[i]->bv_val, values[i]->bv_len) == marker) answer = Answer::kOurs;
    ldap_value_free_len(values);
  } else if (rc != LDAP_SERVER_DOWN && rc != LDAP_TIMEOUT && rc != LDAP_CONNECT_ERROR) {
    answer = Answer::kForeign;  // a server that refuses our reader or our base
  }
  ldap_msgfree(res);
  // Unbinding also frees the handle, so it is needed even after a failed bind.
  ldap_unbind_ext_s(ld, nullptr, nullptr);
  return answer;
}

void Slapd::Pause() {
  // A stopped server keeps its sockets open, so clients see one that hangs, not one that refuses.
  // `paused_` is set only when the signal was sent, as Stop relies on it.
  if (pid_ > 0 && kill(pid_, SIGSTOP) == 0) paused_ = true;
}

void Slapd::Resume() {
  if (pid_ > 0 && kill(pid_, SIGCONT) == 0) paused_ = false;
}

bool Slapd::Modify(const std::string& ldif) {
  // Binds as the rootdn, which the access rules do not restrict; the two reader accounts have no
  // write access.
  CliResult r = RunProgram(kLdapModify, {"-x", "-H", uri_, "-D", kManagerDn, "-w", kManagerSecret},
                           ldif);
  if (r.status != 0) ADD_FAILURE() << "ldapmodify failed: " << r.err << r.out;
  return r.status == 0;
}

void Slapd::Stop() {
  // Makes a second call harmless, such as the destructor's after a failed start.
  if (pid_ <= 0) return;
  // A stopped process does not act on SIGTERM until it continues; without this the wait would run
  // to its deadline and end in SIGKILL.
  if (paused_) Resume();
  kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  // Each pass also tries to reap the child. After 10 seconds SIGKILL ends it, and the blocking
  // wait then leaves no zombie.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

}  // namespace kova::test
