// A JSON document read piece by piece, so a large import never needs the
// whole text or the whole tree in memory. The reader walks the outer
// objects itself and hands JsonCpp one small value at a time: a key's whole
// value, or each element of an array that the caller asks to stream.
//
// Strict JSON as JsonCpp's strict mode takes it (no comments, no duplicate
// keys, nothing after the document), at most kJsonDepthLimit containers
// deep. A syntax error ends the walk with one line naming its line and
// column in the whole document.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kova::accounts {

inline constexpr int kJsonDepthLimit = 1000;

// Where the bytes come from; Read gives 0 at the end, -1 with *error set on
// failure.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual long Read(char* buf, size_t size, std::string* error) = 0;
};

// A file descriptor (not closed here).
class FdSource : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  long Read(char* buf, size_t size, std::string* error) override;

 private:
  int fd_;
};

// Text in memory, which must outlive the source.
class TextSource : public ByteSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  long Read(char* buf, size_t size, std::string* error) override;

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// What the walk does with the value of a key at `path` ("groups",
// "ldap.users"; "" is the document itself).
enum class JsonShape {
  kWhole,     // one Value call
  kElements,  // an array: one Element call per element (else one Value)
  kMembers,   // an object: walked key by key (else one Value)
};

class JsonHandler {
 public:
  virtual ~JsonHandler() = default;
  virtual JsonShape ShapeOf(const std::string& path) = 0;
  // Each returns false to end the walk early (enough was seen).
  virtual bool Value(const std::string& path, const Json::Value& value) = 0;
  virtual bool Element(const std::string& path, Json::ArrayIndex index,
                       const Json::Value& value) = 0;
};

// Walks the document of `source`, the document itself as kMembers. False
// with *error ("not valid JSON: * Line 3, Column 5  Missing ...", or why
// the source failed) when the text is no JSON document; true when it is, or
// when the handler ended the walk.
bool WalkJson(ByteSource& source, JsonHandler& handler, std::string* error);

}  // namespace kova::accounts
