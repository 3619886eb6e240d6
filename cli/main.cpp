// kova-accounts: create, fill and inspect an account store.
//
//   kova-accounts --store FILE|URI [--root DIR] COMMAND [ARGS...]
//   kova-accounts --help | --version
//
// The commands are tabled below (kCommands); each lives in its own file.
// Exit status: 0 done, 1 the store failed, 2 bad usage or refused input (the
// store is then left as it was).
#include <json/version.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "kova/accounts/Setup.h"

namespace {

using kova::cli::kBadInput;

// One row of the command table. ParseArgs matches the name exactly, main calls run, and the usage
// text serves both the full help and the message after a usage error.
struct Command {
  const char* name;
  kova::cli::CommandFn run;
  const char* usage;  // lines for the help: "NAME ARGS    what it does"
};

// The help lists the commands in this order. A new command needs only a row here to be found, run
// and documented.
constexpr Command kCommands[] = {
    {"init", kova::cli::InitCommand,
     "  init [--force]          a new store with the built-in groups and users\n"},
    {"import", kova::cli::ImportCommand,
     "  import [--force] FILE.json\n"
     "                          replace the whole content (\"-\": standard input)\n"
     "  import --merge FILE.json\n"
     "                          add and update the file's entries, keep the rest\n"},
    {"export", kova::cli::ExportCommand, "  export                  the content as JSON\n"},
    {"backup", kova::cli::BackupCommand,
     "  backup FILE             a consistent copy of the live store (0600; FILE must be new)\n"},
    {"restore", kova::cli::RestoreCommand,
     "  restore [--force] FILE  replace the content with a backup\n"
     "                          (init, import and restore replace a store that holds more\n"
     "                          than the built-in groups and users only with --force)\n"},
    {"user", kova::cli::UserCommand,
     "  user add NAME [--uid N] [--description TEXT] [--disabled]\n"
     "                          a local user (uid: the lowest free from 1000)\n"
     "  user set NAME [--uid N] [--description TEXT] [--enabled|--disabled]\n"
     "  user del NAME           also out of every group's member list\n"
     "  user list [--json]      NAME UID enabled|disabled DESCRIPTION, or a JSON array\n"},
    {"config", kova::cli::ConfigCommand,
     "  config get KEY          the value in force (stored, else the default)\n"
     "  config set KEY VALUE    store one setting\n"
     "  config unset KEY        back to the default\n"
     "  config list             every known key and its value\n"},
    {"events", kova::cli::EventsCommand,
     "  events [--since TIME] [--limit N] [--json]\n"
     "                          the event log, oldest first (TIME: 2026-12-23T10:00:00Z\n"
     "                          or 2026-12-23, UTC; N: the last N)\n"},
    {"ldap", kova::cli::LdapCommand,
     "  ldap refresh            read the directory now and bring the store's copy up to date\n"
     "  ldap status             bound or not, cached counts, last success and error (JSON)\n"},
    {"nss", kova::cli::NssCommand,
     "  nss export              write the NSS group file now, print what it left out\n"
     "  nss status              the last NSS export as JSON\n"},
};

constexpr const char kSynopsis[] =
    "usage: kova-accounts --store FILE|URI [--root DIR] COMMAND [ARGS...]\n"
    "       kova-accounts --help | --version\n";

std::string HelpText() {
  std::string text = std::string(kSynopsis) +
                     "\nCreates, fills and inspects the account store of kova-webapi-host.\n"
                     "--store takes an SQLite file or a PostgreSQL URI (postgresql://...; its\n"
                     "password from a passfile or ~/.pgpass, never in the URI).\n"
                     "--root DIR is where fixed system paths are mapped (default: the store's "
                     "folder; required with a PostgreSQL store).\n\nCommands:\n";
  for (const Command& c : kCommands) text += c.usage;
  text += "\nExit status: 0 done, 1 the store failed, 2 bad usage or refused input.\n";
  return text;
}

// KOVA_VERSION and JSONCPP_VERSION_STRING are joined to their neighbours as adjacent literals, so
// both must be string literals. The SQLite version is asked for at run time.
std::string VersionText() {
  return std::string("kova-accounts " KOVA_VERSION "\nSQLite ") +
         kova::accounts::StoreEngineVersion() + "\nJsonCpp " JSONCPP_VERSION_STRING "\n";
}

// After a successful ParseArgs either help or version is set, or command is non-null and
// store.store is non-empty. store.root may still be empty; main fills it in before the command
// runs.
struct Options {
  kova::cli::StoreAccess store;
  const Command* command = nullptr;
  kova::cli::Args args;
  bool help = false;
  bool version = false;
};

// Tool options come before the command; everything after it is the command's own.
bool ParseArgs(int argc, char** argv, Options* opt, std::string* error) {
  int i = 1;
  // The loop ends once a command is found, but ++i still runs after that round, leaving i on the
  // command's first argument. For `--store a.db user list`, i goes from 1 to 3, finds "user", and
  // stops at 4, where "list" is.
  for (; i < argc && opt->command == nullptr; ++i) {
    const std::string arg = argv[i];
    if (arg == "--store" || arg == "--root") {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      (arg == "--store" ? opt->store.store : opt->store.root) = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      // Returns at once, so --help and --version work without a store or a command, and whatever
      // follows them is not examined.
      opt->help = true;
      return true;
    } else if (arg == "--version") {
      opt->version = true;
      return true;
    } else {
      for (const Command& c : kCommands)
        if (arg == c.name) opt->command = &c;
      if (opt->command == nullptr) {
        *error = (arg.rfind("-", 0) == 0 ? "unknown option: " : "unknown command: ") + arg;
        return false;
      }
    }
  }
  // With no command found, i equals argc and the list is empty; the check below then reports it.
  opt->args.assign(argv + i, argv + argc);
  if (opt->command == nullptr) {
    *error = "no command given";
    return false;
  }
  if (opt->store.store.empty()) {
    *error = "--store is required";
    return false;
  }
  return true;
}

// The store's folder, when no root is given: mapped paths then stay beside it.
std::string DefaultRoot(const std::string& store) {
  // "/srv/kova/a.db" gives "/srv/kova", "/a.db" gives "/", and a bare "a.db" gives ".", the
  // current folder.
  size_t slash = store.rfind('/');
  if (slash == std::string::npos) return ".";
  // Without this case the substr below would return an empty root for a store directly under "/".
  if (slash == 0) return "/";
  return store.substr(0, slash);
}

// One line per problem (an import names each of its problems).
int Fail(const std::string& message, int status) {
  // The body runs at least once, so even an empty message prints one prefixed line. "a\nb" prints
  // two lines; "a\n" prints one, because start then equals the size and the loop ends.
  size_t start = 0;
  do {
    // For the last line find returns npos, which min cuts down to the end of the message.
    const size_t end = std::min(message.find('\n', start), message.size());
    std::cerr << "kova-accounts: " << message.substr(start, end - start) << "\n";
    start = end + 1;
  } while (start < message.size());
  return status;
}

}  // namespace

// Parses the arguments, answers --help or --version, settles the root, then runs the command.
// Commands report failure by a status and a text in error; printing that text and choosing the
// final exit status happens here.
int main(int argc, char** argv) {
  Options opt;
  std::string error;
  // On failure opt may be half filled and is not used further.
  if (!ParseArgs(argc, argv, &opt, &error)) {
    std::cerr << "kova-accounts: " << error << "\n" << kSynopsis << "(--help for the commands)\n";
    return kBadInput;
  }
  if (opt.help || opt.version) {
    std::cout << (opt.help ? HelpText() : VersionText());
    std::cout.flush();
    return std::cout ? 0 : 1;
  }
  // An empty value given as `--root ""` is treated like no --root at all.
  if (opt.store.root.empty()) {
    // A server's store has no folder here to map paths beside.
    if (kova::accounts::IsServerStore(opt.store.store)) {
      std::cerr << "kova-accounts: a PostgreSQL store needs --root DIR\n" << kSynopsis;
      return kBadInput;
    }
    opt.store.root = DefaultRoot(opt.store.store);
  }
  // command cannot be null here: ParseArgs succeeds without one only for help and version, which
  // have already returned.
  const int status = opt.command->run(opt.store, opt.args, &error);
  // kUsageError tells main to add the command's own usage lines; the process itself then exits
  // with kBadInput. Other failures print only their message, through Fail.
  if (status == kova::cli::kUsageError) {
    std::cerr << "kova-accounts: " << error << "\nusage: kova-accounts --store FILE|URI [--root DIR]\n"
              << opt.command->usage;
    return kBadInput;
  }
  if (status != 0) return Fail(error, status);
  return 0;
}
