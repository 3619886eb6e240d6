#include "BodyParser.h"

#include <json/reader.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "kova/common/Utf8.h"

namespace kova::host {

namespace {

// Every method hands texts on as C strings, so a text holding U+0000 would
// be cut short there: "nul\u0000tail" would name the group "nul".
bool IsCleanText(const char* begin, const char* end) {
  const std::string_view text(begin, static_cast<size_t>(end - begin));
  return IsValidUtf8(text) && std::memchr(begin, '\0', text.size()) == nullptr;
}

// Escapes such as "\udc00" decode to bytes that are not UTF-8, and "\u0000"
// to a NUL; judge what the parser produced, keys included. Depth is bounded
// by the reader's stack limit.
bool AllTextValid(const Json::Value& v) {
  if (v.isString()) {
    const char* begin = nullptr;
    const char* end = nullptr;
    return v.getString(&begin, &end) ? IsCleanText(begin, end) : true;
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
      if (!IsCleanText(key, kend) || !AllTextValid(*it)) return false;
    }
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape whose "\u" starts at `at`, or -1.
long EscapedUnit(const std::string& body, size_t at) {
  if (at + 6 > body.size() || body[at] != '\\' || body[at + 1] != 'u') return -1;
  long unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const int h = HexValue(body[i]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

// JsonCpp's strict mode still skips comments and stops at a NUL byte; refuse
// both here, with the raw control characters that JSON forbids in strings.
// It also joins a high surrogate escape with whatever escape follows
// ("\ud800\u002f" became U+1002F, swallowing the "/"), so an escaped
// surrogate must be half of a real pair.
bool OnlyJsonCharacters(const std::string& body) {
  // Whitespace, punctuation, numbers and the letters of true, false, null.
  static const char kOutsideStrings[] = " \t\n\r{}[]:,-+.0123456789eEtrufalsn";
  bool in_string = false;
  for (size_t i = 0; i < body.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(body[i]);
    if (!in_string) {
      if (c == '"') {
        in_string = true;
      } else if (c == '\0' || std::strchr(kOutsideStrings, c) == nullptr) {
        return false;
      }
      continue;
    }
    if (c < 0x20) return false;
    if (c == '"') {
      in_string = false;
    } else if (c == '\\') {
      const long unit = EscapedUnit(body, i);
      if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low half alone
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        const long low = EscapedUnit(body, i + 6);
        if (low < 0xDC00 || low > 0xDFFF) return false;
        i += 6;  // the low half is judged with its high half
      }
      ++i;  // the escaped character is never a closing quote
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
  if (!IsValidUtf8(body)) {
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
    *error = "body holds a text that is not valid UTF-8 or holds U+0000";
    return false;
  }
  *params = std::move(parsed);
  return true;
}

}  // namespace kova::host
