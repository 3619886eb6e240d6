// Event log, service manager and system configuration. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

extern "C" {

// Appends an event log entry; the texts may be null (stored as "").
int KOVALogSet1(int facility, int level, uint32_t event, const char* t1, const char* t2,
                const char* t3, const char* t4);
// Asks the service manager to reload a service type.
int KOVAServiceTypeReload(int type);

}  // extern "C"

// System configuration, read for one lookup.
class KovaConf {
 public:
  KovaConf();
  ~KovaConf();
  KovaConf(const KovaConf&) = delete;
  KovaConf& operator=(const KovaConf&) = delete;
  // The setting `key`, or `def` when unset or unreadable.
  std::string Def(const char* key, const char* def);
};
