// Turns a request body into the request's parameters.
#pragma once

#include <json/value.h>

#include <string>

namespace kova::host {

// An empty body is no parameters (an empty object). Otherwise the body must be
// one JSON object in valid UTF-8 and nothing after it: no comments, no
// duplicate keys, no trailing text, no text (key or value) holding U+0000,
// and every escaped surrogate half of a real pair. On refusal returns false with a short
// reason in *error. Never throws for any input.
bool ParseBody(const std::string& body, Json::Value* params, std::string* error);

}  // namespace kova::host
