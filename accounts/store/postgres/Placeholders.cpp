/*
 * Copies the statement in one pass, rewriting placeholders outside quotes and noting each number
 * met, from which the caller sizes and types its parameters.
 */
#include "store/postgres/Placeholders.h"

#include <cctype>

namespace kova::accounts {

std::string ToDollarPlaceholders(const char* sql, int* count, std::vector<bool>* used) {
  std::string out;
  int highest = 0;
  used->clear();
  char quote = 0;
  for (const char* p = sql; *p; ++p) {
    const char c = *p;
    if (quote) {
      out += c;
      // A doubled quote, as in 'it''s', closes here and reopens at the next character, so the text
      // stays quoted.
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      out += c;
      continue;
    }
    if (c != '?') {
      out += c;
      continue;
    }
    int n = 0;
    while (std::isdigit(static_cast<unsigned char>(p[1]))) n = n * 10 + (*++p - '0');
    // "?3, ?, ?1" becomes "$3, $4, $1": *count is 4 and used[1] stays false.
    if (n == 0) n = highest + 1;
    if (n > highest) highest = n;
    if (used->size() < static_cast<size_t>(n)) used->resize(static_cast<size_t>(n), false);
    (*used)[static_cast<size_t>(n - 1)] = true;
    out += '$';
    out += std::to_string(n);
  }
  *count = highest;
  return out;
}

}  // namespace kova::accounts
