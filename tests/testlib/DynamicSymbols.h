// What a built shared object exports: its defined dynamic symbols, read with nm.
#pragma once

#include <map>
#include <string>

namespace kova::test {

// Mangled name -> nm type letter ('T' code, 'D'/'R'/'B' data, ...), without
// the symbols the linker itself adds (_init, _fini, _edata, _end, __bss_start).
std::map<std::string, char> DefinedDynamicSymbols(const std::string& path);

// The demangled form of a C++ name; a C name comes back as it is.
std::string Demangle(const std::string& name);

}  // namespace kova::test
