/*
 * Builds answers in two steps: JsonAnswer, RefusalAnswer and FileAnswer fill an Answer, and
 * MakeResponse turns it into a libmicrohttpd response with its headers. WriteRawRefusal skips both
 * steps and writes the HTTP text itself. Both outputs take their security headers from
 * kSecurityHeaders, so a header added there reaches either. The JSON writers share one compact
 * JsonCpp builder.
 */
#include "AnswerWriter.h"

#include <json/writer.h>

namespace kova::host {

namespace {

constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; object-src 'none'; frame-ancestors 'none'; base-uri 'none'; "
    "form-action 'self'";
constexpr const char* kJsonType = "application/json";

const Json::StreamWriterBuilder& Compact() {
  // Built on the first call and only read afterwards; C++ guarantees that threads arriving
  // together build it once.
  static const Json::StreamWriterBuilder builder = [] {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return b;
  }();
  return builder;
}

struct HeaderLine {
  const char* name;
  const char* value;
};
constexpr HeaderLine kSecurityHeaders[] = {
    {"Content-Security-Policy", kContentSecurityPolicy},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
};

bool AddSecurityHeaders(MHD_Response* r) {
  for (const HeaderLine& h : kSecurityHeaders) {
    if (MHD_add_response_header(r, h.name, h.value) != MHD_YES) return false;
  }
  return true;
}

}  // namespace

std::string WriteJson(const Json::Value& value) { return Json::writeString(Compact(), value); }

std::string WriteReply(bool success, const Json::Value& payload) {
  // The envelope is put together by hand because JsonCpp writes object members sorted by key,
  // which would place "data" and "error" ahead of "success".
  std::string out = success ? "{\"success\":true,\"data\":" : "{\"success\":false,\"error\":";
  out += WriteJson(payload);
  out += '}';
  return out;
}

std::string WriteRefusal(const std::string& message) {
  Json::Value error(Json::objectValue);
  error["message"] = message;
  return WriteReply(false, error);
}

Answer JsonAnswer(int status, std::string json) {
  Answer a;
  a.status = status;
  a.json = std::move(json);
  return a;
}

Answer RefusalAnswer(int status, const std::string& message) {
  return JsonAnswer(status, WriteRefusal(message));
}

Answer FileAnswer(const WebAsset& file) {
  Answer a;
  a.status = 200;
  // Only the address is kept, so the asset must outlive the Answer and the response made from it.
  a.file = &file;
  return a;
}

std::string WriteRawRefusal(int status, const std::string& message, bool head_request) {
  const std::string body = WriteRefusal(message);
  const char* reason = MHD_get_reason_phrase_for(static_cast<unsigned int>(status));
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const HeaderLine& h : kSecurityHeaders) out += std::string(h.name) + ": " + h.value + "\r\n";
  out += std::string("Content-Type: ") + kJsonType + "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  return head_request ? out : out + body;
}

// answer.status is not used here: libmicrohttpd takes the status when a response is queued, so the
// caller must pass it there.
ResponsePtr MakeResponse(const Answer& answer) {
  ResponsePtr r;
  if (answer.file != nullptr) {
    // The file is static: sent from where it lies, never copied.
    r.reset(MHD_create_response_from_buffer(answer.file->size, const_cast<char*>(answer.file->data),
                                            MHD_RESPMEM_PERSISTENT));
  } else {
    // Copied because the library may still be sending after the Answer and its string are gone.
    r.reset(MHD_create_response_from_buffer(answer.json.size(),
                                            const_cast<char*>(answer.json.data()),
                                            MHD_RESPMEM_MUST_COPY));
  }
  if (!r || !AddSecurityHeaders(r.get())) return nullptr;
  bool ok = true;
  if (answer.file != nullptr) {
    ok = MHD_add_response_header(r.get(), "Content-Type", answer.file->content_type) == MHD_YES &&
         // A new version of the page is picked up at the next load.
         MHD_add_response_header(r.get(), "Cache-Control", "no-cache") == MHD_YES;
  } else {
    ok = MHD_add_response_header(r.get(), "Content-Type", kJsonType) == MHD_YES;
  }
  if (ok && answer.allow != nullptr) {
    ok = MHD_add_response_header(r.get(), "Allow", answer.allow) == MHD_YES;
  }
  if (ok && answer.close) ok = MHD_add_response_header(r.get(), "Connection", "close") == MHD_YES;
  // A response lacking one of its headers is given up whole, not sent without it.
  if (!ok) return nullptr;
  return r;
}

}  // namespace kova::host
