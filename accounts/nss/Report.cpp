/*
 * Turns an export's report into JSON text, keeps it as a single row in the store and hands that
 * text back unparsed. What a status query shows is therefore the layout written at export time.
 */
#include "nss/Report.h"

#include <json/writer.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "store/Db.h"

namespace kova::accounts::nss {

namespace {

// Json::Value has several integer constructors; the cast picks one where size_t might match none
// exactly.
Json::UInt64 Count(size_t n) { return static_cast<Json::UInt64>(n); }

std::string Indented(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "  ";
  b["emitUTF8"] = true;
  return Json::writeString(b, v) + "\n";
}

}  // namespace

Json::Value ReportJson(const NssReport& r) {
  Json::Value v(Json::objectValue);
  v["exported"] = r.on;
  v["ok"] = r.ok;
  v["time"] = r.time;
  v["error"] = r.error;
  v["group_file"] = r.group_file;
  v["groups"] = Count(r.groups);
  v["members"] = Count(r.members);
  v["groups_out_of_range"] = Count(r.out_of_range);
  v["users"] = r.users;
  v["passwd_file"] = r.passwd_file;
  v["users_written"] = Count(r.users_written);
  v["users_out_of_range"] = Count(r.users_out_of_range);
  // Made an array before the loop, so a report with nothing left out shows [] and not null.
  Json::Value& left = v["left_out"] = Json::Value(Json::arrayValue);
  for (const NssLeftOut& l : r.left_out) {
    Json::Value e(Json::objectValue);
    e["kind"] = l.kind;
    e["name"] = l.name;
    e["id"] = l.id;
    e["reason"] = l.reason;
    left.append(e);
  }
  return v;
}

Status RecordReport(Session* db, const NssReport& report) {
  Transaction tx;
  KOVA_TRY(tx.Begin(db));
  Stmt s;
  // The fixed id 1 keeps the table to one report: the first insert creates the row, later ones
  // overwrite it.
  KOVA_TRY(Prepare(db, "INSERT INTO nss_status(id, report) VALUES(1, ?)"
                   " ON CONFLICT(id) DO UPDATE SET report = excluded.report", &s));
  BindText(s.get(), 1, Indented(ReportJson(report)));
  KOVA_TRY(Exec(s.get()));
  return tx.Commit();
}

Status ReadReport(Session* db, std::string* json) {
  Stmt s;
  KOVA_TRY(Prepare(db, "SELECT report FROM nss_status WHERE id = 1", &s));
  bool row = false;
  KOVA_TRY(Step(s.get(), &row));
  *json = row ? ColumnText(s.get(), 0) : std::string("{\n  \"exported\" : false\n}\n");
  return Status::Ok();
}

std::string UtcNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  // Taken from the same instant as the seconds, so the two agree: 1234567 ms after the epoch is
  // 1234 s and 567 ms, printed as 1970-01-01T00:20:34.567Z.
  const long ms = static_cast<long>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return text;
}

}  // namespace kova::accounts::nss
