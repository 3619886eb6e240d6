/*
 * Collects the program's syslog() lines in one buffer for the whole process. __wrap_syslog formats
 * a message, Parse splits off its prefix, and the result is appended under BufferMutex.
 * SyslogCapture objects hold no lines of their own, so making a second one also empties what the
 * first would read.
 */
#include "SyslogCapture.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kova::test {
namespace {

std::mutex& BufferMutex() {
  static std::mutex m;
  return m;
}

std::vector<LogLine>& Buffer() {
  static std::vector<LogLine> lines;
  return lines;
}

// "src/Group:123 text" -> source, line, text.
LogLine Parse(int priority, const std::string& full) {
  LogLine out;
  out.priority = priority;
  out.message = full;
  size_t colon = full.find(':');
  size_t space = full.find(' ');
  // For "src/Group:123 text" the colon is at 9 and the space at 13, leaving "123". A text like
  // "failed: reason" has no digits there and stays whole in message, with an empty source.
  if (colon == std::string::npos || space == std::string::npos || colon > space) return out;
  std::string digits = full.substr(colon + 1, space - colon - 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return out;
  out.source = full.substr(0, colon);
  out.line = std::atoi(digits.c_str());
  out.message = full.substr(space + 1);
  return out;
}

}  // namespace

SyslogCapture::SyslogCapture() { Clear(); }

void SyslogCapture::Clear() {
  std::lock_guard<std::mutex> lock(BufferMutex());
  Buffer().clear();
}

std::vector<LogLine> SyslogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(BufferMutex());
  return Buffer();
}

std::vector<std::string> SyslogCapture::Messages(int priority) const {
  std::vector<std::string> out;
  for (const LogLine& l : Lines()) {
    if (priority < 0 || l.priority == priority) out.push_back(l.message);
  }
  return out;
}

}  // namespace kova::test

extern "C" void __wrap_syslog(int priority, const char* format, ...) {
  int saved_errno = errno;  // for %m, which glibc's printf family expands
  va_list args;
  va_start(args, format);
  va_list copy;
  // A va_list can be walked once, so the measuring pass uses a copy.
  va_copy(copy, args);
  errno = saved_errno;
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<size_t>(n) + 1);
    // The first pass may have changed errno, and %m must expand to the same text in both.
    errno = saved_errno;
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<size_t>(n));
  }
  va_end(args);
  // The low three bits hold the level; the facility above them is dropped.
  kova::test::LogLine line = kova::test::Parse(priority & 0x07, text);
  std::lock_guard<std::mutex> lock(kova::test::BufferMutex());
  kova::test::Buffer().push_back(std::move(line));
  errno = saved_errno;
}
