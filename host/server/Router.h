// The methods the loaded modules serve, and the call of one of them.
#pragma once

#include <json/value.h>

#include <map>
#include <string>
#include <tuple>

#include "kova/webapi.h"

namespace kova::host {

// What the HTTP layer sends back: a status and the JSON text of the body.
struct Reply {
  int status = 500;
  std::string body;
};

// Maps (api, version, method) to entry functions. Filled before serving, then
// only read: Find and Call are safe from many threads at once.
class Router {
 public:
  // Adds the rows of a module's table up to the all-zero row. Refuses (false,
  // reason in *error, nothing added) a row with a missing name or function, or
  // one that is already served.
  bool AddTable(const APIMethodEntry* table, std::string* error);

  // The entry for the row, or null. `version` is the text of the URL: only the
  // plain decimal form of the row's number matches ("1", not "01" or "+1").
  APIEntryFunc Find(const std::string& api, const std::string& version,
                    const std::string& method) const;

  size_t size() const { return rows_.size(); }

  // Calls `func` with `params` (an object) and turns its answer into a reply:
  // 200 with {"success": true, "data": ...} or {"success": false, "error":
  // {"code": N}}; 500 with a refusal body and one log line when the entry
  // leaves the answer unset or throws. `name` names the row in the log line;
  // `caller` is recorded with the events the call writes. `params` is taken
  // over by the request.
  static Reply Call(APIEntryFunc func, Json::Value params, const std::string& name,
                    const std::string& caller = "");

 private:
  using Key = std::tuple<std::string, std::string, std::string>;
  std::map<Key, APIEntryFunc> rows_;
};

}  // namespace kova::host
