// How a step of a directory refresh ended: fine, or why not. The kind
// decides what the refresh does with the bound state.
#pragma once

#include <string>
#include <utility>

namespace kova::accounts {

enum class LdapFailure {
  kNone,
  kSettings,     // configuration missing or unusable; nothing was asked
  kUnreachable,  // no answer: connection refused, timed out, dropped
  kRefused,      // the server refused the credentials (or the TLS peer)
  kIncomplete,   // the read was cut short: nothing may be deleted
  kStore,        // the local store failed
};

class [[nodiscard]] Outcome {
 public:
  static Outcome Ok() { return Outcome(); }
  static Outcome Fail(LdapFailure kind, std::string message) {
    Outcome o;
    o.kind_ = kind;
    o.message_ = std::move(message);
    return o;
  }
  bool ok() const { return kind_ == LdapFailure::kNone; }
  LdapFailure kind() const { return kind_; }
  const std::string& message() const { return message_; }

 private:
  LdapFailure kind_ = LdapFailure::kNone;
  std::string message_;
};

}  // namespace kova::accounts
