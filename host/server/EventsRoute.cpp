/*
 * Answers the event list request by checking the parameters, asking the account library for one
 * page and turning it into JSON. Control runs from the table's row to EventsList, which stops at
 * the first failure with an error code, so a success always carries both the events and the total.
 * No state is kept between requests.
 */
#include "EventsRoute.h"

#include <syslog.h>

#include <cstdio>
#include <string>

#include "kova/accounts/Events.h"
#include "kova/common/LogLine.h"

namespace kova::host {

namespace {

// The codes of the group API, so the page reads both alike.
constexpr int kBadParam = 3201;
constexpr int kStoreError = 3211;
constexpr int64_t kDefaultLimit = 50;
constexpr int64_t kMaxLimit = 1000;

// A whole number in [low, high] when present, else `def`; false when not.
bool WholeParam(const KOVA::APIRequest& request, const char* name, int64_t def, int64_t low,
                int64_t high, int64_t* out) {
  if (!request.HasParam(name)) {
    *out = def;
    return true;
  }
  // The JSON type must be a number: the string "50" is refused, not converted. An explicit null
  // counts as present if HasParam says so, and then fails here too.
  const Json::Value v = request.GetParam(name, Json::Value());
  if (!v.isInt64()) return false;
  *out = v.asInt64();
  return *out >= low && *out <= high;
}

// Fills `q` field by field and stops at the first bad one, so after false it may be half filled
// and must not be used. A limit of 1000 passes and 1001 is refused rather than lowered.
bool ReadQuery(const KOVA::APIRequest& request, accounts::EventQuery* q) {
  if (!WholeParam(request, "offset", 0, 0, INT64_MAX, &q->offset) ||
      !WholeParam(request, "limit", kDefaultLimit, 0, kMaxLimit, &q->limit))
    return false;
  if (!request.HasParam("substr")) return true;
  const Json::Value substr = request.GetParam("substr", Json::Value());
  if (!substr.isString()) return false;
  q->substr = substr.asString();
  return true;
}

// "event 0x11800999" for a number without words.
std::string Words(uint32_t event) {
  if (const char* words = accounts::EventName(event)) return words;
  char number[32];
  // Eight characters of text, eight hex digits and the closing zero take 17 bytes, well within the
  // buffer.
  std::snprintf(number, sizeof number, "event 0x%08X", static_cast<unsigned>(event));
  return number;
}

// Time and caller are null for events kept from before they were recorded.
Json::Value EventJson(const accounts::Event& e) {
  Json::Value out(Json::objectValue);
  out["time"] = e.has_time ? Json::Value(accounts::FormatEventTime(e.time_ms)) : Json::Value();
  out["caller"] = e.caller.empty() ? Json::Value() : Json::Value(e.caller);
  out["event"] = Words(e.event);
  // A reference into `out`, so the appends below land in the result; an event without texts still
  // gets an empty array, not null.
  Json::Value& texts = out["texts"] = Json::Value(Json::arrayValue);
  for (const std::string& t : e.texts) texts.append(t);
  return out;
}

void EventsList(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  accounts::EventQuery query;
  if (!ReadQuery(*request, &query)) {
    response->SetError(kBadParam, Json::Value());
    return;
  }
  accounts::EventPage page;
  std::string error;
  if (accounts::ListEvents(query, &page, &error) != 0) {
    // The store's own message goes to the log only; the client gets just the code.
    KOVA_LOG_HERE(LOG_ERR, "cannot list events: %s", error.c_str());
    response->SetError(kStoreError, Json::Value());
    return;
  }
  Json::Value data(Json::objectValue);
  Json::Value& events = data["events"] = Json::Value(Json::arrayValue);
  for (const accounts::Event& e : page.events) events.append(EventJson(e));
  data["total"] = Json::Int64(page.total);
  response->SetSuccess(data);
}

const APIMethodEntry kTable[] = {
    {"KOVA.Host.Events", 1, "list", EventsList},
    {nullptr, 0, nullptr, nullptr},
};

}  // namespace

const APIMethodEntry* EventsTable() { return kTable; }

}  // namespace kova::host
