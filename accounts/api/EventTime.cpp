// The event log's time stamps: UTC with milliseconds.
#include <time.h>

#include <cstdio>

#include "kova/accounts/Events.h"

namespace kova::accounts {

namespace {

// Reads exactly `n` digits at *p and moves past them.
bool Digits(const char*& p, int n, int* out) {
  // Digits stops at the first non-digit, and since the string's terminating NUL is one, short
  // input such as "20" for a year fails without reading past the end.
  int v = 0;
  for (int i = 0; i < n; ++i, ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
  }
  *out = v;
  return true;
}

bool Expect(const char*& p, char c) {
  if (*p != c) return false;
  ++p;
  return true;
}

}  // namespace

std::string FormatEventTime(int64_t time_ms) {
  int64_t seconds = time_ms / 1000;
  int64_t ms = time_ms % 1000;
  // Division truncates toward zero, so times before 1970 leave a negative remainder: -1 gives 0 s
  // and -1 ms, which becomes -1 s and 999 ms, printed as 1969-12-31T23:59:59.999Z.
  if (ms < 0) {
    ms += 1000;
    --seconds;
  }
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  if (gmtime_r(&t, &tm) == nullptr) return "?";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

// Takes a date alone, read as midnight UTC, or a date with a full time, then optional milliseconds
// and an optional Z. *time_ms is written only on success.
bool ParseEventTime(const std::string& text, int64_t* time_ms) {
  const char* p = text.c_str();
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  if (!Digits(p, 4, &year) || !Expect(p, '-') || !Digits(p, 2, &month) || !Expect(p, '-') ||
      !Digits(p, 2, &day))
    return false;
  if (*p != '\0') {
    if (!Expect(p, 'T') || !Digits(p, 2, &hour) || !Expect(p, ':') || !Digits(p, 2, &minute) ||
        !Expect(p, ':') || !Digits(p, 2, &second))
      return false;
    // A fraction needs exactly three digits: ".250" is 250 ms, while ".5" is refused.
    if (*p == '.' && !(Expect(p, '.') && Digits(p, 3, &ms))) return false;
    if (*p == 'Z') ++p;
    if (*p != '\0') return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
    return false;
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC whatever the local time zone, and normalises tm in place, which
  // the day check relies on.
  const time_t t = timegm(&tm);
  // timegm moves 2026-02-31 on to March; such a day is refused.
  if (tm.tm_mday != day || tm.tm_mon != month - 1) return false;
  *time_ms = static_cast<int64_t>(t) * 1000 + ms;
  return true;
}

}  // namespace kova::accounts
