// Outcome of an inner library step: success, or a library error number with
// a message and the place it arose.
#pragma once

#include <string>
#include <utility>

namespace kova::accounts {

class [[nodiscard]] Status {
 public:
  static Status Ok() { return Status(); }
  static Status Fail(int number, std::string message, const char* file, int line) {
    Status s;
    s.number_ = number;
    s.message_ = std::move(message);
    s.file_ = file;
    s.line_ = line;
    return s;
  }

  bool ok() const { return number_ == 0; }
  int number() const { return number_; }
  const std::string& message() const { return message_; }
  const char* file() const { return file_; }
  int line() const { return line_; }

 private:
  int number_ = 0;
  std::string message_;
  const char* file_ = "";
  int line_ = 0;
};

}  // namespace kova::accounts

// A failure at this place.
#define KOVA_FAIL(number, message) \
  ::kova::accounts::Status::Fail((number), (message), __FILE__, __LINE__)

// Returns from the enclosing function when `expr` fails.
#define KOVA_TRY(expr)                           \
  do {                                           \
    ::kova::accounts::Status kova_s_ = (expr);   \
    if (!kova_s_.ok()) return kova_s_;           \
  } while (0)
