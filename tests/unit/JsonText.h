// JSON literals for the unit tests: J("[1, \"a\"]"), J("null"), J("{}").
#pragma once

#include <json/reader.h>
#include <json/value.h>

#include <json/writer.h>

#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace kova::test {

// Parses any JSON text, scalars included; ADD_FAILURE and null on bad text.
inline Json::Value J(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value out;
  std::string errors;
  const std::string wrapped = "[" + text + "]";
  if (!reader->parse(wrapped.data(), wrapped.data() + wrapped.size(), &out, &errors) ||
      !out.isArray() || out.size() != 1) {
    ADD_FAILURE() << "bad JSON in test: " << text << " " << errors;
    return Json::Value();
  }
  return out[0];
}

// Compact text of a value. Compare texts where a number may be signed on one
// side and unsigned on the other: Json::Value's == tells those apart.
inline std::string T(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

}  // namespace kova::test

// Failure messages show values as JSON text.
namespace Json {
inline void PrintTo(const Value& value, std::ostream* os) { *os << kova::test::T(value); }
}  // namespace Json
