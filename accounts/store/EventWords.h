// What the event log knows of each event number the group module logs.
#pragma once

#include <cstdint>

namespace kova::accounts {

// How many leading texts of an event are names (the rest, such as a new
// description, are not searched by name); all four for an unknown number.
int EventNameTexts(uint32_t event);

}  // namespace kova::accounts
