/*
 * Forwards changes to the event log and the service reloader; neither function returns a result,
 * so callers cannot tell whether it worked.
 */
#include "Events.h"

#include "kova/service.h"

namespace {

constexpr int kEventFacility = 2;
constexpr int kEventLevel = 1;
constexpr int kReloadAccounts = 8;

}  // namespace

void LogEvent(uint32_t event, const char* first, const char* second) {
  KOVALogSet1(kEventFacility, kEventLevel, event, first, second, "", "");
}

void ReloadAccounts() { KOVAServiceTypeReload(kReloadAccounts); }
