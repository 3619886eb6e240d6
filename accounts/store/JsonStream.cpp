#include "store/JsonStream.h"

#include <json/reader.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

namespace kova::accounts {

long FdSource::Read(char* buf, size_t size, std::string* error) {
  for (;;) {
    const ssize_t n = ::read(fd_, buf, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    *error = std::string("cannot read the input: ") + std::strerror(errno);
    return -1;
  }
}

long TextSource::Read(char* buf, size_t size, std::string* /*error*/) {
  const size_t n = std::min(size, text_.size() - at_);
  std::memcpy(buf, text_.data() + at_, n);
  at_ += n;
  return static_cast<long>(n);
}

namespace {

constexpr size_t kChunk = size_t{1} << 16;
constexpr char kNotJson[] = "not valid JSON: ";

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What a number or a literal (true, false, null) is made of; anything else
// ends it, and the walk judges what follows. JsonCpp would take a NUL as the
// end of its input, so none may reach it.
bool InScalar(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         c == '+' || c == '-' || c == '.';
}

std::unique_ptr<Json::CharReader> StrictReader() {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // The walk hands over single values of the document, strings and numbers
  // too; it checks the depth itself.
  builder.settings_["strictRoot"] = false;
  builder.settings_["stackLimit"] = kJsonDepthLimit + 1;
  return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

// JsonCpp's problem text, whose first line names the place in the piece it
// was given ("* Line 1, Column 5"), as one line naming the place in the
// whole document; the piece began at `line`, `column`.
std::string Rebased(const std::string& problem, int line, int column) {
  // Its first problem only: what follows may stem from it.
  std::string text = problem.substr(0, problem.find("\n* Line"));
  int l = 0, c = 0;
  if (std::sscanf(problem.c_str(), "* Line %d, Column %d", &l, &c) == 2) {
    const size_t end = text.find('\n');
    text = "* Line " + std::to_string(line + l - 1) + ", Column " +
           std::to_string(l == 1 ? column + c - 1 : c) +
           (end == std::string::npos ? "" : text.substr(end));
  }
  // Its lines, trimmed, joined by two spaces.
  std::string joined;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const size_t first = text.find_first_not_of(' ', at);
    if (first < end) {
      size_t last = end;
      while (last > first && text[last - 1] == ' ') --last;
      joined += (joined.empty() ? "" : "  ") + text.substr(first, last - first);
    }
    at = end + 1;
  }
  return joined;
}

class Walker {
 public:
  Walker(ByteSource& source, JsonHandler& handler)
      : source_(source), handler_(handler), reader_(StrictReader()) {}

  bool Run(std::string* error) {
    const bool ok = Document();
    if (!ok && !stopped_) *error = error_;
    return ok || stopped_;
  }

 private:
  bool Document() {
    SkipSpace();
    if (Peek() == '{') {
      if (!Object("", 1)) return false;
    } else {
      if (!WholeValue("", 0)) return false;
    }
    SkipSpace();
    if (Peek() >= 0) return Fail("Extra non-whitespace after JSON value.");
    return read_error_.empty() || Broken();
  }

  // The object at the next byte, key by key; `depth` counts it.
  bool Object(const std::string& path, int depth) {
    Get();  // '{'
    std::set<std::string> keys;
    SkipSpace();
    if (Peek() == '}') {
      Get();
      return true;
    }
    for (;;) {
      SkipSpace();
      if (Peek() != '"') return Fail("Missing '}' or object member name");
      const int line = line_, column = column_;
      Json::Value key;
      if (!Capture(depth, &key)) return false;
      const std::string name = key.asString();
      if (!keys.insert(name).second) {
        line_ = line;  // named where the key begins
        column_ = column;
        return Fail("Duplicate key: '" + name + "'");
      }
      SkipSpace();
      if (Get() != ':') return Fail("Missing ':' after object member name");
      SkipSpace();
      const std::string at = path.empty() ? name : path + "." + name;
      const JsonShape shape = handler_.ShapeOf(at);
      bool ok = false;
      if (shape == JsonShape::kMembers && Peek() == '{')
        ok = Object(at, depth + 1);
      else if (shape == JsonShape::kElements && Peek() == '[')
        ok = Elements(at, depth + 1);
      else
        ok = WholeValue(at, depth);
      if (!ok) return false;
      SkipSpace();
      const int c = Peek();
      if (c == '}') {
        Get();
        return true;
      }
      if (c != ',') return Fail("Missing ',' or '}' in object declaration");
      Get();
    }
  }

  // The array at the next byte, element by element; `depth` counts it.
  bool Elements(const std::string& path, int depth) {
    Get();  // '['
    SkipSpace();
    if (Peek() == ']') {
      Get();
      return true;
    }
    for (Json::ArrayIndex i = 0;; ++i) {
      SkipSpace();
      if (Peek() == ']') return Fail("Syntax error: value, object or array expected.");
      Json::Value v;
      if (!Capture(depth, &v)) return false;
      if (!handler_.Element(path, i, v)) return Stop();
      SkipSpace();
      const int c = Peek();
      if (c == ']') {
        Get();
        return true;
      }
      if (c != ',') return Fail("Missing ',' or ']' in array declaration");
      Get();
    }
  }

  // The value at the next byte, inside `depth` containers.
  bool WholeValue(const std::string& path, int depth) {
    Json::Value v;
    if (!Capture(depth, &v)) return false;
    if (!handler_.Value(path, v)) return Stop();
    return true;
  }

  // The value at the next byte, inside `depth` containers, read whole.
  bool Capture(int depth, Json::Value* out) {
    const int line = line_, column = column_;
    capture_.clear();
    capturing_ = true;
    const bool scanned = Scan(depth);
    capturing_ = false;
    if (!scanned) return false;
    std::string problem;
    bool parsed = false;
    try {
      parsed = reader_->parse(capture_.data(), capture_.data() + capture_.size(), out, &problem);
    } catch (const Json::Exception&) {
      return TooDeep();  // the reader's one throw, past its stack limit
    }
    if (!parsed) {
      error_ = kNotJson + Rebased(problem, line, column);
      return false;
    }
    return true;
  }

  // Finds the end of one value; its syntax is JsonCpp's to judge.
  bool Scan(int depth) {
    int c = Peek();
    if (c == '"') return String();
    if (c == '{' || c == '[') {
      int open = 0;
      for (;;) {
        c = Peek();
        if (c < 0) return End();
        if (c == '"') {
          if (!String()) return false;
          continue;
        }
        Get();
        if (c == '{' || c == '[') {
          if (depth + ++open > kJsonDepthLimit) return TooDeep();
        } else if ((c == '}' || c == ']') && --open == 0) {
          return true;
        }
      }
    }
    while ((c = Peek()) >= 0 && InScalar(c)) Get();
    return read_error_.empty() || Broken();
  }

  bool String() {
    Get();  // '"'
    for (;;) {
      const int c = Get();
      if (c < 0) return End();
      if (c == '"') return true;
      if (c == '\\' && Get() < 0) return End();
    }
  }

  int Peek() {
    if (pos_ == buf_.size() && !Fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_]);
  }

  int Get() {
    const int c = Peek();
    if (c < 0) return c;
    ++pos_;
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    if (capturing_) capture_.push_back(static_cast<char>(c));
    return c;
  }

  bool Fill() {
    if (at_end_) return false;
    buf_.resize(kChunk);
    const long n = source_.Read(buf_.data(), buf_.size(), &read_error_);
    buf_.resize(n > 0 ? static_cast<size_t>(n) : 0);
    pos_ = 0;
    if (n <= 0) at_end_ = true;
    return n > 0;
  }

  void SkipSpace() {
    while (IsSpace(Peek())) Get();
  }

  bool Fail(const std::string& problem) {
    if (!read_error_.empty()) return Broken();
    error_ = kNotJson + ("* Line " + std::to_string(line_) + ", Column " +
                         std::to_string(column_) + "  " + problem);
    return false;
  }
  bool End() {
    if (!read_error_.empty()) return Broken();
    return Fail("Syntax error: the input ends inside a value.");
  }
  bool Broken() {
    error_ = read_error_;
    return false;
  }
  bool TooDeep() {
    error_ = kNotJson + ("nested deeper than " + std::to_string(kJsonDepthLimit) + " levels");
    return false;
  }
  bool Stop() {
    stopped_ = true;
    return false;
  }

  ByteSource& source_;
  JsonHandler& handler_;
  std::unique_ptr<Json::CharReader> reader_;
  std::string buf_;
  size_t pos_ = 0;
  bool at_end_ = false;
  std::string read_error_;
  int line_ = 1;
  int column_ = 1;
  bool capturing_ = false;
  std::string capture_;
  std::string error_;
  bool stopped_ = false;
};

}  // namespace

bool WalkJson(ByteSource& source, JsonHandler& handler, std::string* error) {
  Walker walker(source, handler);
  return walker.Run(error);
}

}  // namespace kova::accounts
