// The account library's statements are constant text: a source scan of
// every prepare and exec call in accounts/, and of the module, which never
// speaks SQL at all.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Process.h"

namespace kova::test {
namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// `name`, `a.b` or `a->b`: a constant or a pointer handed down.
bool IsNameChain(const std::string& text) {
  const std::string s = Trimmed(text);
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  bool expect_name = true;
  for (size_t i = 0; i < s.size();) {
    if (expect_name) {
      if (!IsNameChar(s[i])) return false;
      while (i < s.size() && IsNameChar(s[i])) ++i;
      expect_name = false;
    } else if (s[i] == '.') {
      ++i;
      expect_name = true;
    } else if (s.compare(i, 2, "->") == 0) {
      i += 2;
      expect_name = true;
    } else {
      return false;
    }
  }
  return !expect_name;
}

// `cond ? a : b` over names.
bool IsNameChoice(const std::string& s) {
  const size_t q = s.find('?');
  const size_t c = s.find(':', q == std::string::npos ? 0 : q);
  return q != std::string::npos && c != std::string::npos && IsNameChain(s.substr(0, q)) &&
         IsNameChain(s.substr(q + 1, c - q - 1)) && IsNameChain(s.substr(c + 1));
}

// Adjacent string literals and nothing else.
bool IsLiteralText(const std::string& s) {
  bool any = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') continue;
    if (ch != '"') return false;
    for (++i; i < s.size() && s[i] != '"'; ++i) {
      if (s[i] == '\\') ++i;
    }
    if (i >= s.size()) return false;
    any = true;
  }
  return any;
}

// Positions just after `name(` where `name` is a whole word.
std::vector<size_t> CallsOf(const std::string& text, const std::string& name) {
  std::vector<size_t> out;
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    if (at > 0 && IsNameChar(text[at - 1])) continue;
    size_t i = at + name.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n')) ++i;
    if (i < text.size() && text[i] == '(') out.push_back(i + 1);
  }
  return out;
}

// The arguments of the call whose text starts at `i`, split at top-level commas.
std::vector<std::string> Arguments(const std::string& text, size_t i) {
  std::vector<std::string> args(1);
  int depth = 0;
  bool in_string = false;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (in_string) {
      args.back() += ch;
      if (ch == '\\' && i + 1 < text.size()) {
        args.back() += text[++i];
      } else if (ch == '"') {
        in_string = false;
      }
      continue;
    }
    if (ch == '"') in_string = true;
    if (ch == '(') ++depth;
    if (ch == ')' && depth-- == 0) break;
    if (ch == ',' && depth == 0) {
      args.emplace_back();
      continue;
    }
    args.back() += ch;
  }
  return args;
}

// Static check: no statement text is assembled at run time in the account
// library. Every SQL argument of a prepare or exec call is literal text or a
// named constant handed down; assembling (std::string, +, c_str, printf)
// is allowed only where it was reviewed and builds from constants alone.
TEST(SqlLint, AllSqlIsConstantText) {
  struct Reviewed {
    const char* file;
    const char* argument;
  };
  // ClearTables: "DELETE FROM " + a name from the constant kDataTables list.
  const Reviewed reviewed[] = {{"store/ContentRows.cpp", "sql.c_str()"}};
  const char* const kCalls[] = {"sqlite3_prepare", "sqlite3_prepare_v2", "sqlite3_prepare_v3",
                                "sqlite3_prepare16_v2", "sqlite3_exec", "Prepare", "ExecSql"};
  const char* const kFormatters[] = {"sqlite3_mprintf", "sqlite3_vmprintf", "sqlite3_snprintf",
                                     "sqlite3_vsnprintf", "sqlite3_str_new"};
  int calls = 0;
  std::vector<std::string> files;
  for (const char* sub : {"api", "store", "names"}) {
    const std::string dir = std::string(KOVA_SOURCE_DIR) + "/accounts/" + sub;
    DIR* d = ::opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    for (dirent* e = ::readdir(d); e != nullptr; e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && (name.substr(name.size() - 4) == ".cpp" ||
                              name.substr(name.size() - 2) == ".h")) {
        files.push_back(std::string(sub) + "/" + name);
      }
    }
    ::closedir(d);
  }
  for (const std::string& file : files) {
    const std::string text = ReadFile(std::string(KOVA_SOURCE_DIR) + "/accounts/" + file);
    for (const char* f : kFormatters) {
      EXPECT_TRUE(CallsOf(text, f).empty()) << file << " formats SQL text with " << f;
    }
    for (const char* name : kCalls) {
      for (size_t at : CallsOf(text, name)) {
        const std::vector<std::string> args = Arguments(text, at);
        if (args.size() < 2) continue;
        // Declarations and definitions name the parameter's type.
        if (args[1].find("const char*") != std::string::npos ||
            args[1].find("const char *") != std::string::npos) {
          continue;
        }
        ++calls;
        const std::string& sql = args[1];
        bool ok = IsLiteralText(sql) || IsNameChain(sql) || IsNameChoice(sql);
        for (const Reviewed& r : reviewed) {
          if (file == r.file && Trimmed(sql) == r.argument) ok = true;
        }
        EXPECT_TRUE(ok) << file << ": SQL argument built at run time: " << sql;
      }
    }
  }
  EXPECT_GT(calls, 0) << "the check found no call at all";
  // The module itself never speaks SQL: it goes through the library.
  for (const char* source : {"Group.cpp", "GroupList.cpp", "GroupCreate.cpp", "GroupSet.cpp",
                             "ExtraAdmin.cpp"}) {
    const std::string text = ReadFile(std::string(KOVA_SOURCE_DIR) + "/src/" + source);
    EXPECT_EQ(text.find("sqlite3"), std::string::npos) << source;
  }
}

}  // namespace
}  // namespace kova::test
