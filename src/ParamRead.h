// Reading request values without ever throwing. JsonCpp's as*() conversions
// throw on some types; the module never calls them on a value whose type it
// has not checked. A value of the wrong type reads as absent (the default).
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

#include "kova/webapi.h"

// Text of a value: strings as they are, numbers and booleans as their text
// (123 as "123", true as "true"), null as ""; arrays and objects as `def`.
std::string ValueText(const Json::Value& value, const std::string& def = "");
// A signed 32-bit integer value, else `def`.
int ValueInt(const Json::Value& value, int def);
// An unsigned 32-bit value (a non-negative integer that fits), else `def`.
uint32_t ValueUInt(const Json::Value& value, uint32_t def = 0);
// Boolean meaning as ParamChecker::ConvertToBool gives it, but `def` for a
// value that is neither a boolean nor a string.
bool ValueBool(const Json::Value& value, bool def);

// The request's parameter read the same ways; absent gives `def`.
std::string ParamText(KOVA::APIRequest* request, const std::string& name, const std::string& def = "");
int ParamInt(KOVA::APIRequest* request, const std::string& name, int def);
bool ParamBool(KOVA::APIRequest* request, const std::string& name, bool def);
