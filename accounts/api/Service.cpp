// Event log, service reloads and system configuration, kept in the store.
#include "kova/service.h"

#include "api/Frame.h"
#include "kova/klib_error.h"
#include "store/Caller.h"
#include "store/Db.h"
#include "store/Events.h"
#include "store/LogWrites.h"
#include "store/Lookup.h"

namespace kova::accounts {
namespace {

// Time and caller are taken here, not from the exported arguments. A null text becomes an empty
// string, so all four texts are set in each row.
Status AppendEvent(int facility, int level, uint32_t event, const char* const texts[4]) {
  EventRow row;
  row.time_ms = NowMs();
  row.caller = CurrentCaller();
  row.facility = facility;
  row.level = level;
  row.event = event;
  for (int i = 0; i < 4; ++i) row.texts[i] = texts[i] ? texts[i] : "";
  return LogEvent(std::move(row));
}

}  // namespace
}  // namespace kova::accounts

extern "C" {

int KOVALogSet1(int facility, int level, uint32_t event, const char* t1, const char* t2,
                const char* t3, const char* t4) {
  KOVA_INJECT_OR("KOVALogSet1", -1);
  const char* const texts[4] = {t1, t2, t3, t4};
  return kova::accounts::Report(kova::accounts::AppendEvent(facility, level, event, texts));
}

int KOVAServiceTypeReload(int type) {
  KOVA_INJECT_OR("KOVAServiceTypeReload", -1);
  return kova::accounts::Report(kova::accounts::LogReload(type));
}

}  // extern "C"

KovaConf::KovaConf() = default;
KovaConf::~KovaConf() = default;

// The fallback is returned for an injected failure, a null key, a failed read and a key that is
// not stored; a null `def` makes it the empty string.
std::string KovaConf::Def(const char* key, const char* def) {
  const std::string fallback = def ? def : "";
  if (kova::accounts::Injected("KovaConf::Def")) return fallback;
  if (!key) return fallback;
  kova::accounts::Session* db = nullptr;
  kova::accounts::Status s = kova::accounts::Connection(&db);
  std::string value;
  bool found = false;
  if (s.ok()) s = kova::accounts::ReadConfig(db, key, &value, &found);
  // The returned text cannot tell a failed read from a missing key, so the failure goes into the
  // error state.
  if (!s.ok()) {
    kova::accounts::RecordError(s);
    return fallback;
  }
  // `found` decides, not the text: a key stored with an empty value gives that empty value.
  return found ? value : fallback;
}
