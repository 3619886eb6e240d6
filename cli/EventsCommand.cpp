// `events`: the event log, one line per event, readable or as JSON.
#include <json/value.h>
#include <json/writer.h>

#include <iostream>

#include "Commands.h"
#include "kova/accounts/Events.h"
#include "kova/klib_error.h"

namespace kova::cli {

namespace {

// Without --limit the limit stays -1, a value ParseLimit cannot produce; since_ms counts only when
// has_since is true.
struct EventsArgs {
  bool has_since = false;
  int64_t since_ms = 0;
  int64_t limit = -1;
  bool json = false;
};

// Takes digits alone, so a sign or a space is refused while "0" passes. Nine digits at most keep
// the value at or below 999999999, far from overflow. *out is left as it was on failure.
bool ParseLimit(const std::string& text, int64_t* out) {
  if (text.empty() || text.size() > 9) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

bool ParseEventsArgs(const std::vector<std::string>& args, EventsArgs* out, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      out->json = true;
      continue;
    }
    if (arg != "--since" && arg != "--limit") {
      *error = "events: unknown option " + arg;
      return false;
    }
    if (i + 1 >= args.size()) {
      *error = "events: " + arg + " needs a value";
      return false;
    }
    // Steps past the value, so the loop goes on with the next option. The value is taken whatever
    // it looks like: "--limit --json" fails as a number and does not turn JSON on. A repeated
    // option overwrites the earlier one.
    const std::string& value = args[++i];
    if (arg == "--since") {
      out->has_since = kova::accounts::ParseEventTime(value, &out->since_ms);
      if (!out->has_since) {
        *error = "events: --since wants a UTC time such as 2026-12-23T10:00:00Z or 2026-12-23";
        return false;
      }
    } else if (!ParseLimit(value, &out->limit)) {
      *error = "events: --limit wants a whole number";
      return false;
    }
  }
  return true;
}

// A text as a JSON string: quoted, with every control character escaped.
std::string Quoted(const std::string& text) {
  Json::StreamWriterBuilder builder;
  builder["emitUTF8"] = true;
  return Json::writeString(builder, Json::Value(text));
}

// `2026-12-23T10:00:00.123Z admin group created "staff"`; "-" stands for an
// unknown time or caller, trailing empty texts are left out.
std::string Readable(const kova::accounts::Event& e) {
  std::string line = e.has_time ? kova::accounts::FormatEventTime(e.time_ms) : "-";
  line += " " + (e.caller.empty() ? std::string("-") : e.caller) + " ";
  // An event number without a name is still shown, as eight hex digits: 42 gives "event
  // 0x0000002A".
  if (const char* words = kova::accounts::EventName(e.event)) {
    line += words;
  } else {
    char number[32];
    std::snprintf(number, sizeof number, "event 0x%08X", e.event);
    line += number;
  }
  // Walks back from the fourth text to the last non-empty one. With "staff", "", "x", "" it stops
  // at 2 and prints three, the inner empty one as "" so that positions hold. When all are empty it
  // ends at -1 and nothing is added.
  int last = 3;
  while (last >= 0 && e.texts[last].empty()) --last;
  for (int i = 0; i <= last; ++i) line += " " + Quoted(e.texts[i]);
  return line;
}

std::string JsonLine(const kova::accounts::Event& e) {
  Json::Value v(Json::objectValue);
  // An unknown time becomes null here, not the "-" of the readable form, and the texts below keep
  // their empty entries.
  v["time"] = e.has_time ? Json::Value(kova::accounts::FormatEventTime(e.time_ms)) : Json::Value();
  v["caller"] = e.caller;
  v["event"] = Json::Value(static_cast<Json::UInt64>(e.event));
  Json::Value& texts = v["texts"] = Json::Value(Json::arrayValue);
  for (const std::string& t : e.texts) texts.append(t);
  Json::StreamWriterBuilder builder;
  // An empty indentation makes the writer put the whole object on one line.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, v);
}

}  // namespace

int EventsCommand(const StoreAccess& store, const Args& args, std::string* error) {
  EventsArgs opt;
  if (!ParseEventsArgs(args, &opt, error)) return kUsageError;
  if (int status = store.Open(false, error)) return status;
  std::vector<kova::accounts::Event> events;
  if (kova::accounts::ReadEvents(opt.has_since, opt.since_ms, opt.limit, &events, error) != 0)
    return kStoreFailed;
  for (const kova::accounts::Event& e : events)
    std::cout << (opt.json ? JsonLine(e) : Readable(e)) << '\n';
  // Output is buffered, so a failed write, such as to a full disk, may show only after the flush;
  // the stream is tested after it.
  std::cout.flush();
  if (!std::cout) {
    *error = "cannot write the events";
    return kStoreFailed;
  }
  return 0;
}

}  // namespace kova::cli
