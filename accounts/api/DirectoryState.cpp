// Whether the system is bound to LDAP, joined to a Windows domain, building
// the domain database, and whether trusted domains are enabled: flags of the
// store's `state` table. Predicates: 0 for no (also when the store cannot be
// read, with the error state set), 1 for yes.
#include "api/Frame.h"
#include "kova/ldap.h"
#include "kova/wins.h"
#include "store/Db.h"
#include "store/Lookup.h"

namespace {

int StateFlag(const char* key) {
  using namespace kova::accounts;
  Session* db = nullptr;
  bool value = false;
  Status s = Connection(&db);
  if (s.ok()) s = ReadState(db, key, &value);
  if (!s.ok()) {
    RecordError(s);
    return 0;
  }
  return value ? 1 : 0;
}

}  // namespace

extern "C" {

int KOVALDAPIsBinded(void) {
  KOVA_INJECT_OR("KOVALDAPIsBinded", 0);
  return StateFlag("ldap_bound");
}

int KOVAWinsIsJoined(void) {
  KOVA_INJECT_OR("KOVAWinsIsJoined", 0);
  return StateFlag("domain_joined");
}

int KOVAWinsIsDbBuilding(void) {
  KOVA_INJECT_OR("KOVAWinsIsDbBuilding", 0);
  return StateFlag("domain_building");
}

int KOVAWinIsEnableTrustDomain(void) {
  KOVA_INJECT_OR("KOVAWinIsEnableTrustDomain", 0);
  return StateFlag("trust_domains");
}

}  // extern "C"
