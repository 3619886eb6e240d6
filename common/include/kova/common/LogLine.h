// Lines for the system log, shared by the module and the host. Formats are
// constants; outside text (names from a request or the store) goes in only
// as an argument, and every control character of the finished line is
// escaped ("\n" as "\x0a", ESC as "\x1b"), so such a text can neither forge
// a second log line nor drive the terminal of whoever reads the log.
#pragma once

#include <syslog.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

namespace kova {

// `text` with each byte of a C0 control, DEL or a C1 control (U+0080 to
// U+009F in UTF-8) written as "\xHH".
inline std::string EscapeControls(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escape = [&out](unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const bool c1 = b == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c1) {
      escape(b);
      escape(static_cast<unsigned char>(text[++i]));
    } else if (b < 0x20 || b == 0x7F) {
      escape(b);
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

// syslog(priority, format, ...) with the finished line escaped as above.
// "%m" is the text of errno as on entry, as syslog has it.
__attribute__((format(printf, 2, 3))) inline void LogLine(int priority, const char* format, ...) {
  const int saved_errno = errno;
  char small[512];
  std::string line;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n >= static_cast<int>(sizeof small)) {
    line.resize(static_cast<size_t>(n) + 1);
    errno = saved_errno;
    std::vsnprintf(&line[0], line.size(), format, again);
    line.resize(static_cast<size_t>(n));
  } else if (n > 0) {
    line.assign(small, static_cast<size_t>(n));
  }
  va_end(again);
  syslog(priority, "%s", EscapeControls(line).c_str());
  errno = saved_errno;
}

// The length of a source path without its extension: "host/server/Router"
// of "host/server/Router.cpp". (The build maps __FILE__ to the path below
// the source tree.)
constexpr int SourceStemLength(const char* file) {
  int length = 0;
  int stem = -1;
  for (; file[length] != '\0'; ++length) {
    if (file[length] == '/') stem = -1;
    if (file[length] == '.') stem = length;
  }
  return stem < 0 ? length : stem;
}

}  // namespace kova

// A line that starts with the source path and line of the logging statement.
#define KOVA_LOG_HERE(priority, format, ...)                                               \
  ::kova::LogLine((priority), "%.*s:%d " format, ::kova::SourceStemLength(__FILE__), __FILE__, \
                  __LINE__, ##__VA_ARGS__)
