#include "BodyParser.h"

#include <json/reader.h>

#include <cstring>
#include <memory>

#include "Utf8.h"

namespace kova::host {

namespace {

// Escapes such as "\udc00" decode to bytes that are not UTF-8; judge what the
// parser produced, keys included. Depth is bounded by the reader's stack limit.
bool AllTextValid(const Json::Value& v) {
  if (v.isString()) {
    const char* begin = nullptr;
    const char* end = nullptr;
    return v.getString(&begin, &end) ? IsValidUtf8(begin, end - begin) : true;
  }
  if (v.isArray()) {
    for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
      if (!AllTextValid(v[i])) return false;
    }
    return true;
  }
  if (v.isObject()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      const char* kend = nullptr;
      const char* key = it.memberName(&kend);
      if (!IsValidUtf8(key, kend - key) || !AllTextValid(*it)) return false;
    }
  }
  return true;
}

// JsonCpp's strict mode still skips comments and stops at a NUL byte; refuse
// both here, with the raw control characters that JSON forbids in strings.
bool OnlyJsonCharacters(const std::string& body) {
  // Whitespace, punctuation, numbers and the letters of true, false, null.
  static const char kOutsideStrings[] = " \t\n\r{}[]:,-+.0123456789eEtrufalsn";
  bool in_string = false;
  bool escaped = false;
  for (unsigned char c : body) {
    if (in_string) {
      if (c < 0x20) return false;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '\0' || std::strchr(kOutsideStrings, c) == nullptr) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseBody(const std::string& body, Json::Value* params, std::string* error) {
  if (body.empty()) {
    *params = Json::Value(Json::objectValue);
    return true;
  }
  if (!IsValidUtf8(body.data(), body.size())) {
    *error = "body is not valid UTF-8";
    return false;
  }
  if (!OnlyJsonCharacters(body)) {
    *error = "body is not strict JSON";
    return false;
  }
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  std::string reader_error;
  bool ok = false;
  try {
    ok = reader->parse(body.data(), body.data() + body.size(), &parsed, &reader_error);
  } catch (const std::exception&) {
    ok = false;  // the reader throws on some malformed numbers and depths
  }
  if (!ok) {
    *error = "body is not strict JSON";
    return false;
  }
  if (!parsed.isObject()) {
    *error = "body is not a JSON object";
    return false;
  }
  if (!AllTextValid(parsed)) {
    *error = "body is not valid UTF-8";
    return false;
  }
  *params = std::move(parsed);
  return true;
}

}  // namespace kova::host
