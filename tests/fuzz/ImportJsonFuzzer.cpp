// Import JSON -> the piecewise reader and the judging of every section, as
// `kova-accounts import` reads a file, touching no store.
//
// Findings: any crash, leak, undefined behaviour or exception; a refusal
// with no reason; an accepted text that JsonCpp's strict reader refuses as
// a whole (the walk must take exactly strict JSON).
#include <json/reader.h>
#include <json/value.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "kova/accounts/Admin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const int rc = kova::accounts::CheckImportJson(text, &error);
  if (rc != 0 && error.empty()) std::abort();
  if (rc == 0) {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string problem;
    try {
      if (!reader->parse(text.data(), text.data() + text.size(), &root, &problem)) std::abort();
    } catch (const Json::Exception&) {
      // JsonCpp counts its depth limit its own way; the walk has one of its own.
    }
  }
  return 0;
}
