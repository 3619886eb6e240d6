// Never-throwing reads of request values: each as*() call below is guarded by
// the type test under which JsonCpp converts without throwing.
#include "ParamRead.h"

std::string ValueText(const Json::Value& value, const std::string& def) {
  if (value.isNull()) return "";
  if (value.isArray() || value.isObject()) return def;
  // Strings, numbers and booleans: what StringValidator accepts.
  if (value.isConvertibleTo(Json::stringValue)) return value.asString();
  return def;
}

int ValueInt(const Json::Value& value, int def) { return value.isInt() ? value.asInt() : def; }

uint32_t ValueUInt(const Json::Value& value, uint32_t def) {
  return value.isUInt() ? value.asUInt() : def;
}

bool ValueBool(const Json::Value& value, bool def) {
  if (value.isBool()) return value.asBool();
  if (value.isString()) return value.asString() == "true";
  return def;
}

std::string ParamText(KOVA::APIRequest* request, const std::string& name, const std::string& def) {
  if (!request->HasParam(name)) return def;
  return ValueText(request->GetParam(name, Json::Value()), def);
}

int ParamInt(KOVA::APIRequest* request, const std::string& name, int def) {
  return ValueInt(request->GetParam(name, Json::Value()), def);
}

bool ParamBool(KOVA::APIRequest* request, const std::string& name, bool def) {
  return ValueBool(request->GetParam(name, Json::Value()), def);
}
