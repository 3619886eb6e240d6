/*
 * Gathers the modules' method tables into one map and runs the entries found in it. AddTable fills
 * the map, Find looks a row up by its three names, and Call runs the function and turns its
 * outcome into a reply. Exceptions and missing answers end in a refusal body, so one bad method
 * does not take the host down.
 */
#include "Router.h"

#include <exception>
#include <utility>
#include <vector>

#include "AnswerWriter.h"
#include "kova/accounts/Events.h"
#include "kova/accounts/RequestLog.h"
#include "kova/common/LogLine.h"

namespace kova::host {

namespace {

// More rows than any module has: a table without its closing row is refused
// rather than read past its end.
constexpr size_t kMaxRows = 100000;

}  // namespace

// Rows are collected in a side list and enter the map only once the whole table has proved sound,
// so a refused table adds nothing.
bool Router::AddTable(const APIMethodEntry* table, std::string* error) {
  if (table == nullptr) {
    *error = "GetAPITable returned no table";
    return false;
  }
  std::vector<std::pair<Key, APIEntryFunc>> added;
  for (size_t i = 0;; ++i) {
    if (i == kMaxRows) {
      *error = "method table has no closing all-zero row";
      return false;
    }
    const APIMethodEntry& row = table[i];
    // All four fields must be empty to end the table; a row with only some of them missing is an
    // error below.
    if (row.api == nullptr && row.version == 0 && row.method == nullptr && row.func == nullptr) {
      break;
    }
    if (row.api == nullptr || row.method == nullptr || row.func == nullptr) {
      *error = "method table row " + std::to_string(i) + " lacks a name or a function";
      return false;
    }
    // The version is kept as decimal text and compared as text: a row with version 1 is found by
    // "1" but not by "01".
    Key key{row.api, std::to_string(row.version), row.method};
    bool duplicate = rows_.count(key) != 0;
    // rows_ knows only the tables added before, so a repeat within this table has to be looked for
    // here.
    for (const auto& a : added) duplicate = duplicate || a.first == key;
    if (duplicate) {
      *error = "method " + std::get<0>(key) + "/" + std::get<1>(key) + "/" + std::get<2>(key) +
               " is served twice";
      return false;
    }
    added.emplace_back(std::move(key), row.func);
  }
  for (auto& a : added) rows_.emplace(std::move(a.first), a.second);
  return true;
}

APIEntryFunc Router::Find(const std::string& api, const std::string& version,
                          const std::string& method) const {
  auto it = rows_.find(Key{api, version, method});
  return it == rows_.end() ? nullptr : it->second;
}

Reply Router::Call(APIEntryFunc func, Json::Value params, const std::string& name,
                   const std::string& caller) {
  Reply reply;
  kova::accounts::CallerScope named(caller);
  // The request's events and reloads commit together, before the answer.
  kova::accounts::RequestLogScope log_writes;
  KOVA::APIRequest request(std::move(params));
  KOVA::APIResponse response;
  // An exception must stop at this request: the host serves others meanwhile.
  try {
    func(&request, &response);
    // Ended inside the try, so that a throw from here is caught too. A failed write is logged and
    // the method's answer still goes out.
    if (int rc = log_writes.End())
      KOVA_LOG_HERE(LOG_ERR, "%s: events not written [0x%04X]", name.c_str(), rc);
  } catch (const std::exception& e) {
    KOVA_LOG_HERE(LOG_ERR, "%s: entry threw: %s", name.c_str(), e.what());
    reply.body = WriteRefusal("the method failed");
    return reply;
  } catch (...) {
    KOVA_LOG_HERE(LOG_ERR, "%s: entry threw", name.c_str());
    reply.body = WriteRefusal("the method failed");
    return reply;
  }
  // Without this test an entry that returned without answering would be read as a success or
  // failure it never gave.
  if (!response.IsSet()) {
    KOVA_LOG_HERE(LOG_ERR, "%s: entry left the answer unset", name.c_str());
    reply.body = WriteRefusal("the method gave no answer");
    return reply;
  }
  // A method that reports failure still gets HTTP 200; the body carries the failure and its code.
  reply.status = 200;
  if (response.IsSuccess()) {
    reply.body = WriteReply(true, response.Data());
  } else {
    Json::Value error(Json::objectValue);
    error["code"] = response.Code();
    reply.body = WriteReply(false, error);
  }
  return reply;
}

}  // namespace kova::host
