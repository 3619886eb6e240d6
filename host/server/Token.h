// The bearer tokens that /api/ requests must carry, each with the name of
// whoever holds it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kova::host {

struct NamedToken {
  std::string name;
  std::string token;
};

// The tokens of one token file. Read-only once made: safe from many threads.
class TokenSet {
 public:
  TokenSet() = default;
  explicit TokenSet(std::vector<NamedToken> tokens) : tokens_(std::move(tokens)) {}

  // The name of the token in `authorization` ("Bearer TOKEN"), or null. Every
  // token is compared, each in the same time wherever the first difference
  // lies, so the time taken tells nothing about any of them.
  const std::string* Caller(const std::string& authorization) const;

  size_t size() const { return tokens_.size(); }

 private:
  std::vector<NamedToken> tokens_;
};

// The name a bare token line (one without a name) gets.
inline constexpr const char kBareTokenName[] = "admin";

// Reads the token file at `path`, or creates it (mode 0600, one bare token of
// 32 random bytes as 64 hex characters) when it is absent. Each line holds
// `NAME TOKEN` or a bare `TOKEN`; blank lines and lines starting with "#" are
// skipped. A token is 64 hex characters, a name 1 to 64 of [A-Za-z0-9._@-];
// names and tokens are unique. Refuses a file that group or others may read
// or write. Returns false with a one-line reason (naming the line, never
// showing a token) in *error.
bool LoadOrCreateTokens(const std::string& path, TokenSet* tokens, std::string* error);

// True when `authorization` is "Bearer " followed by exactly `token`. The
// comparison takes the same time wherever the first difference lies.
bool BearerMatches(const std::string& token, const std::string& authorization);

// The tokens in force, replaced whole when the file is read again: a request
// sees the old set or the new one. Thread-safe.
class TokenKeeper {
 public:
  explicit TokenKeeper(TokenSet tokens)
      : current_(std::make_shared<const TokenSet>(std::move(tokens))) {}

  std::shared_ptr<const TokenSet> Current() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
  }
  void Replace(TokenSet tokens) {
    auto next = std::make_shared<const TokenSet>(std::move(tokens));
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = std::move(next);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const TokenSet> current_;
};

}  // namespace kova::host
