// kova-accounts: create, fill and inspect an account store.
//
//   kova-accounts --store FILE [--root DIR] init
//   kova-accounts --store FILE [--root DIR] import FILE.json   ("-": standard input)
//   kova-accounts --store FILE [--root DIR] export
//   kova-accounts --store FILE [--root DIR] events [--since TIME] [--limit N] [--json]
//   kova-accounts --store FILE [--root DIR] config get KEY | set KEY VALUE | unset KEY | list
//   kova-accounts --store FILE [--root DIR] ldap refresh | status
//   kova-accounts --store FILE [--root DIR] nss export|status
//
// Exit status: 0 done, 1 the store failed, 2 bad usage or refused input (the
// store is then left as it was).
#include <fcntl.h>
#include <json/writer.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "kova/accounts/Admin.h"
#include "kova/accounts/Config.h"
#include "kova/accounts/Ldap.h"
#include "kova/accounts/Nss.h"
#include "kova/accounts/Setup.h"
#include "kova/common/LogLine.h"
#include "kova/klib_error.h"

namespace {

using kova::cli::kBadInput;
using kova::cli::kStoreFailed;

constexpr const char kUsage[] =
    "usage: kova-accounts --store FILE [--root DIR] COMMAND\n"
    "  init                    a new store with the built-in groups and users\n"
    "  import FILE.json        replace the whole content (\"-\": standard input)\n"
    "  export                  the content as JSON\n"
    "  config get KEY          the value in force (stored, else the default)\n"
    "  config set KEY VALUE    store one setting\n"
    "  config unset KEY        back to the default\n"
    "  config list             every known key and its value\n"
    "  events [--since TIME] [--limit N] [--json]\n"
    "                          the event log, oldest first\n"
    "  ldap refresh            read the directory now and bring the store's copy up to date\n"
    "  ldap status             bound or not, cached counts, last success and error (JSON)\n"
    "  nss export              write the NSS group file now, print what it left out\n"
    "  nss status              the last NSS export as JSON\n";

struct Options {
  std::string store;
  std::string root;
  std::string command;
  std::vector<std::string> operands;
};

// `config` operands: the verb, then as many operands as it takes.
bool ConfigArgsFit(const std::vector<std::string>& ops, std::string* error) {
  static const struct {
    const char* verb;
    size_t operands;
    const char* usage;
  } kVerbs[] = {{"get", 1, "config get KEY"},
                {"set", 2, "config set KEY VALUE"},
                {"unset", 1, "config unset KEY"},
                {"list", 0, "config list"}};
  for (const auto& v : kVerbs) {
    if (ops.empty() || ops[0] != v.verb) continue;
    if (ops.size() - 1 == v.operands) return true;
    *error = std::string("usage: ") + v.usage;
    return false;
  }
  *error = ops.empty() ? "config needs get, set, unset or list"
                       : "unknown config command: " + ops[0];
  return false;
}

bool ParseArgs(int argc, char** argv, Options* opt, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Everything after the command is the command's own.
    if (!opt->command.empty()) {
      opt->operands.push_back(arg);
    } else if (arg == "--store" || arg == "--root") {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      (arg == "--store" ? opt->store : opt->root) = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      *error = "";
      return false;
    } else {
      opt->command = arg;
    }
  }
  if (opt->store.empty()) {
    *error = "--store is required";
    return false;
  }
  if (opt->command == "init" || opt->command == "export") {
    if (!opt->operands.empty()) {
      *error = opt->command + " takes no operand";
      return false;
    }
  } else if (opt->command == "events") {
    // judged by the command
  } else if (opt->command == "nss") {
    if (opt->operands.size() != 1 || (opt->operands[0] != "export" && opt->operands[0] != "status")) {
      *error = "nss needs export or status";
      return false;
    }
  } else if (opt->command == "import") {
    if (opt->operands.size() != 1) {
      *error = "import needs one file (\"-\" for standard input)";
      return false;
    }
  } else if (opt->command == "config") {
    return ConfigArgsFit(opt->operands, error);
  } else if (opt->command == "ldap") {
    if (opt->operands.size() != 1 || (opt->operands[0] != "refresh" && opt->operands[0] != "status")) {
      *error = "usage: ldap refresh | ldap status";
      return false;
    }
  } else {
    *error = opt->command.empty() ? "no command given" : "unknown command: " + opt->command;
    return false;
  }
  return true;
}

// The store's folder, when no root is given: mapped paths then stay beside it.
std::string DefaultRoot(const std::string& store) {
  size_t slash = store.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return store.substr(0, slash);
}

bool ReadInput(const std::string& path, std::string* text, std::string* error) {
  if (path == "-") {
    text->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  // Plain reads: a stream over a directory throws from its first read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  if (!ok) *error = "cannot read " + path + ": it is a folder, not a file";
  char buf[65536];
  while (ok) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read " + path + ": " + std::strerror(errno);
      ok = false;
    }
    if (n <= 0) break;
    text->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

int Fail(const std::string& message, int status) {
  std::cerr << "kova-accounts: " << message << "\n";
  return status;
}

// Judged before the store is opened, so a refused key or value touches nothing.
int CheckConfigOperands(const std::vector<std::string>& ops, std::string* error) {
  if (ops[0] == "list") return 0;
  if (ops[0] == "set") return kova::accounts::CheckConfigSetting(ops[1], ops[2], error);
  return kova::accounts::CheckConfigKey(ops[1], error);
}

// One line per key: "KEY=VALUE", marked when the value is a default or the
// key is unset or unknown.
std::string ConfigLine(const kova::accounts::ConfigEntry& e) {
  if (!e.known) return e.key + "=" + e.value + "  (not a known key)";
  if (e.set) return e.key + "=" + e.value;
  if (!e.derived.empty()) return e.key + "  (unset: " + e.derived + ")";
  if (e.value.empty()) return e.key + "  (unset)";
  return e.key + "=" + e.value + "  (default)";
}

int RunConfig(const std::vector<std::string>& ops, std::string* error) {
  using namespace kova::accounts;
  if (ops[0] == "set") return ConfigSet(ops[1], ops[2], error);
  if (ops[0] == "unset") return ConfigUnset(ops[1], error);
  if (ops[0] == "get") {
    ConfigEntry e;
    int rc = ConfigGet(ops[1], &e, error);
    if (rc == 0) std::cout << e.value << "\n";
    return rc;
  }
  std::vector<ConfigEntry> entries;
  int rc = ConfigList(&entries, error);
  if (rc == 0)
    for (const ConfigEntry& e : entries) std::cout << ConfigLine(e) << "\n";
  return rc;
}

// One line on success, e.g. "ldap refresh: 1000 groups, 2000 users; +3 ~1 -2;
// 412 ms"; entries left out go to standard error, one line each. The
// directory's texts (DNs, its diagnostics) are printed with their control
// characters escaped.
int RunLdapRefresh() {
  // A directory that hangs up must not end the tool.
  signal(SIGPIPE, SIG_IGN);
  kova::accounts::LdapRefreshResult r;
  int rc = kova::accounts::RefreshLdap(&r);
  for (const std::string& line : r.skipped)
    std::cerr << "kova-accounts: left out " << kova::EscapeControls(line) << "\n";
  if (rc != 0) return Fail("ldap refresh: " + kova::EscapeControls(r.error), kStoreFailed);
  std::cout << "ldap refresh: " << r.groups << " groups, " << r.users << " users; +" << r.added
            << " ~" << r.changed << " -" << r.removed << "; " << r.elapsed_ms << " ms\n";
  return 0;
}

int RunLdapStatus() {
  kova::accounts::LdapStatus s;
  std::string error;
  if (kova::accounts::ReadLdapStatus(&s, &error) != 0) return Fail(error, kStoreFailed);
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

int StatusFor(int rc) { return rc == KLIB_ERR_PARAM ? kBadInput : kStoreFailed; }

// Names may hold anything: quoted and escaped as JSON strings.
std::string Quoted(const std::string& text) { return Json::valueToQuotedString(text.c_str()); }

int NssExport() {
  kova::accounts::NssReport report;
  std::string error;
  int rc = kova::accounts::ExportNss(&report, &error);
  for (const kova::accounts::NssLeftOut& l : report.left_out)
    std::cout << "left out " << l.kind << " " << Quoted(l.name) << " ("
              << (l.kind == "user" ? "uid " : "gid ") << l.id << "): " << l.reason << "\n";
  if (rc != 0) return Fail(error, StatusFor(rc));
  if (!report.on) return Fail("nss.group_file is empty: the export is off", kBadInput);
  std::cout << "wrote " << report.groups << " groups with " << report.members << " members to "
            << report.group_file << "\n";
  if (report.users)
    std::cout << "wrote " << report.users_written << " users to " << report.passwd_file << "\n";
  std::cout.flush();
  return std::cout ? 0 : kStoreFailed;
}

int NssStatus() {
  std::string json, error;
  if (int rc = kova::accounts::NssStatusJson(&json, &error)) return Fail(error, StatusFor(rc));
  std::cout << json;
  std::cout.flush();
  return std::cout ? 0 : kStoreFailed;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::string error;
  if (!ParseArgs(argc, argv, &opt, &error)) {
    if (!error.empty()) std::cerr << "kova-accounts: " << error << "\n";
    std::cerr << kUsage;
    return error.empty() ? 0 : kBadInput;
  }
  if (opt.root.empty()) opt.root = DefaultRoot(opt.store);

  std::string text;
  if (opt.command == "import") {
    if (!ReadInput(opt.operands[0], &text, &error)) return Fail(error, kBadInput);
    // Judged before the store is opened, so refused input creates nothing.
    if (kova::accounts::CheckImportJson(text, &error) != 0) return Fail(error, kBadInput);
  }

  if (opt.command == "config" && CheckConfigOperands(opt.operands, &error) != 0)
    return Fail(error, kBadInput);

  // Only init and import make a new store; reading or changing a missing one
  // is an error.
  struct stat st;
  if ((opt.command == "export" || opt.command == "config" || opt.command == "events" ||
       opt.command == "ldap" || opt.command == "nss") &&
      stat(opt.store.c_str(), &st) != 0)
    return Fail("no store at " + opt.store, kStoreFailed);

  if (int rc = kova::accounts::Setup(opt.store, opt.root, &error)) return Fail(error, StatusFor(rc));

  if (opt.command == "nss") return opt.operands[0] == "export" ? NssExport() : NssStatus();
  int rc = 0;
  if (opt.command == "init") {
    rc = kova::accounts::InitStore(&error);
  } else if (opt.command == "import") {
    rc = kova::accounts::ImportJson(text, &error);
  } else if (opt.command == "events") {
    if (int status = kova::cli::EventsCommand(opt.operands, &error)) return Fail(error, status);
  } else if (opt.command == "config") {
    rc = RunConfig(opt.operands, &error);
  } else if (opt.command == "ldap") {
    return opt.operands[0] == "refresh" ? RunLdapRefresh() : RunLdapStatus();
  } else {
    std::string out;
    rc = kova::accounts::ExportJson(&out, &error);
    if (rc == 0) {
      std::cout << out;
      std::cout.flush();
      if (!std::cout) return Fail("cannot write the export", kStoreFailed);
    }
  }
  if (rc != 0) return Fail(error, StatusFor(rc));
  return 0;
}
