// What the module tells the rest of the system after a change: one event-log
// line per change, and a reload of the account services.
#pragma once

#include <cstdint>

inline constexpr uint32_t kEventGroupDeleted = 0x11800600;
inline constexpr uint32_t kEventGroupCreated = 0x11800601;
inline constexpr uint32_t kEventGroupRenamed = 0x11800602;
inline constexpr uint32_t kEventGroupDescribed = 0x11800603;
inline constexpr uint32_t kEventMemberAdded = 0x11800800;
inline constexpr uint32_t kEventMemberRemoved = 0x11800801;

// Logs `event` with its two texts (facility 2, level 1, the last two texts "").
void LogEvent(uint32_t event, const char* first, const char* second = "");

// Asks for the reload of the account services (service type 8) after a
// change of groups, members or the extra administrators.
void ReloadAccounts();
