// Captures the module's syslog lines in this test program. The unit and
// regression tests link with -Wl,--wrap=syslog, so every syslog() call of the
// module's objects lands in __wrap_syslog, which formats the line into a
// buffer shared by the whole process (guarded by a mutex) instead of the
// system log.
#pragma once

#include <string>
#include <vector>

namespace kova::test {

struct LogLine {
  int priority = 0;
  std::string source;   // "src/Group", "src/ParamChecker", ... ("" when the line has no prefix)
  int line = 0;         // the line number of the prefix
  std::string message;  // the text after the "src/X:NN " prefix
};

// Empties the buffer when made; reads what was logged since.
class SyslogCapture {
 public:
  SyslogCapture();
  void Clear();
  std::vector<LogLine> Lines() const;
  // The messages only, in order, optionally of one priority (-1: all).
  std::vector<std::string> Messages(int priority = -1) const;
};

}  // namespace kova::test
