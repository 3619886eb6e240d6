/*
 * Lists a shared object's defined dynamic symbols by parsing the output of nm, and turns mangled
 * C++ names into readable ones through the C++ ABI library.
 */
#include "DynamicSymbols.h"

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kova::test {

namespace {

struct ClosePipe {
  void operator()(FILE* f) const { pclose(f); }
};

}  // namespace

std::map<std::string, char> DefinedDynamicSymbols(const std::string& path) {
  std::map<std::string, char> out;
  const std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
  std::unique_ptr<FILE, ClosePipe> pipe(popen(command.c_str(), "r"));
  if (!pipe) {
    ADD_FAILURE() << "cannot run nm";
    return out;
  }
  char line[4096];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    char address[64], type[8], name[4000];
    // A line such as "0000000000001139 T foo" gives out["foo"] = 'T'; a line without three fields
    // is skipped. The widths leave room for each terminating null.
    if (std::sscanf(line, "%63s %7s %3999s", address, type, name) == 3) out[name] = type[0];
  }
  for (const char* linker : {"_init", "_fini", "_edata", "_end", "__bss_start"}) out.erase(linker);
  return out;
}

std::string Demangle(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
  // A non-zero status means the name is not a mangled one, so it is returned unchanged.
  return status == 0 && text ? std::string(text.get()) : name;
}

}  // namespace kova::test
