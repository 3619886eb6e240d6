// Fuzz input -> one request to one method of the module, called through the
// host's router, against a seeded store in a scratch folder.
//
// Input: the first byte picks the row of the module's table; the rest is the
// request body. The host's strict body parser judges it first (a refused body
// is the host's 400, never the module's business); a body it refuses is then
// read leniently as well, and when that gives an object it is handed to the
// entry too, so odd values (duplicate keys, comments, huge numbers) reach
// the module. Every call must end in an answer the entry set: an entry that
// throws or leaves the answer unset is a finding, as is any crash, leak or
// undefined behaviour the sanitizers see.
#include <json/reader.h>
#include <stdarg.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "server/BodyParser.h"
#include "server/Router.h"
#include "ScratchStore.h"
#include "kova/webapi.h"

extern "C" const APIMethodEntry* GetAPITable();

// The module and the libraries log through syslog. Format each line here
// instead: a format that does not match its arguments shows up under the
// sanitizers, and hours of fuzzing do not flood the machine's log.
extern "C" void syslog(int, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
}

namespace {

// Local, LDAP and domain groups and users, a joined domain with extra
// administrators, so that every method has something to find and change.
constexpr const char kSeed[] = R"json({
  "config": {"maxgroups": "12"},
  "users": [{"name": "admin", "uid": 0}, {"name": "guest", "uid": 65534, "enabled": false},
            {"name": "ann", "uid": 1000}, {"name": "Bob", "uid": 1001, "description": "b"},
            {"name": "Émile", "uid": 1002}],
  "groups": [{"name": "administrators", "gid": 0, "members": ["admin", "ann"]},
             {"name": "everyone", "gid": 100},
             {"name": "users", "gid": 101, "members": ["ann", "Bob"]},
             {"name": "staff", "gid": 1000, "description": "Staff", "members": ["ann", "ghost"]},
             {"name": "Écoles", "gid": 1001, "members": ["Émile"]}],
  "ldap": {"bound": true,
           "groups": [{"name": "lg@example", "gid": 5000, "members": ["lu@example"]}],
           "users": [{"name": "lu@example", "uid": 5000}]},
  "domain": {"joined": true, "building": false, "trust_domains": true,
             "groups": [{"name": "CORP\\staff", "gid": 200000, "description": "d",
                         "fullname": "Staff", "email": "s@corp", "managedby": "CORP\\erin",
                         "members": ["CORP\\erin"]},
                        {"name": "CORP\\ou1\\ops", "gid": 200001, "domain": "CORP", "ou": "ou1"}],
             "users": [{"name": "CORP\\erin", "uid": 300000, "real_name": "Erin"}],
             "admins": {"groups": ["CORP\\staff"], "users": ["CORP\\erin"]}}
})json";

struct Row {
  std::string name;  // "api/version/method"
  APIEntryFunc func;
  bool writes;       // may change the store
};

struct Target {
  kova::fuzz::ScratchStore store;
  std::vector<Row> rows;
  kova::host::Router router;
};

Target* g_target = nullptr;

bool IsWrite(const std::string& method) {
  return method == "set" || method == "delete" || method == "create" || method == "add" ||
         method == "remove";
}

[[noreturn]] void Finding(const char* what, const Row& row, const kova::host::Reply& reply) {
  std::fprintf(stderr, "FINDING: %s: %s answered HTTP %d: %s\n", what, row.name.c_str(),
               reply.status, reply.body.c_str());
  abort();
}

void CallRow(const Row& row, const Json::Value& params) {
  const kova::host::Reply reply = kova::host::Router::Call(row.func, params, row.name);
  // Router::Call turns an escaped exception or an unset answer into 500.
  if (reply.status != 200) Finding("no answer set, or the entry threw", row, reply);
  // The reply holds the written text: read it back as a client would.
  Json::Value body;
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(reply.body.data(), reply.body.data() + reply.body.size(), &body,
                     &errors)) {
    Finding("answer that is not JSON", row, reply);
  }
  if (!body["success"].isBool()) Finding("answer without success flag", row, reply);
  if (!body["success"].asBool() && !body["error"]["code"].isInt()) {
    Finding("failure without a code", row, reply);
  }
  // A parameter error touches nothing; any other write may have changed the
  // store, which goes back to the seed so each input meets the same store.
  const bool param_error = !body["success"].asBool() && body["error"]["code"].asInt() == 3201;
  if (row.writes && !param_error) g_target->store.Seed(kSeed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_target = new Target;
  g_target->store.Seed(kSeed);
  ServerFormHandler::SetLockWait(100);
  const APIMethodEntry* table = GetAPITable();
  std::string error;
  if (!g_target->router.AddTable(table, &error)) {
    std::fprintf(stderr, "fuzz: the module's table was refused: %s\n", error.c_str());
    abort();
  }
  for (const APIMethodEntry* e = table; e->api != nullptr; ++e) {
    g_target->rows.push_back({std::string(e->api) + "/" + std::to_string(e->version) + "/" +
                                  e->method,
                              e->func, IsWrite(e->method)});
  }
  // The scratch folder goes when the run ends normally.
  atexit([] { delete g_target; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Row& row = g_target->rows[data[0] % g_target->rows.size()];
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

  Json::Value params;
  std::string error;
  if (kova::host::ParseBody(body, &params, &error)) {
    if (!params.isObject()) {
      std::fprintf(stderr, "FINDING: the body parser accepted a non-object\n");
      abort();
    }
    CallRow(row, params);
    return 0;
  }
  Json::CharReaderBuilder builder;  // lenient defaults: comments, odd numbers
  builder["stackLimit"] = 200;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value lenient;
  bool ok = false;
  try {
    ok = reader->parse(body.data(), body.data() + body.size(), &lenient, &error);
  } catch (const std::exception&) {
    ok = false;
  }
  if (ok && lenient.isObject()) CallRow(row, lenient);
  return 0;
}
