// What libkovaaccounts.so exports: the platform's C interface (KLIB*, KOVA*),
// KovaConf, and the C++ entry points of include/kova/accounts/; nothing of
// its inner parts.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "DynamicSymbols.h"

namespace kova::test {
namespace {

// Compares the built library's defined dynamic symbols with kPublicEntries in both directions: one
// test fails on an exported name that is neither listed, nor a KLIB/KOVA name, nor a KovaConf
// member, the other on a listed name that is not exported. Both reduce names with
// WithoutParameters, so overloads count as one entry and a changed parameter list goes unnoticed.
// A new C++ entry point has to be both exported and listed.
const char kLibrary[] = KOVA_BUILD_DIR "/lib/libkovaaccounts.so";

// Demangled names without their parameter lists.
const std::set<std::string> kPublicEntries = {
    "kova::accounts::Setup",      "kova::accounts::StorePath",   "kova::accounts::Root",
    "kova::accounts::MapPath",    "kova::accounts::StoreEngineVersion",    "kova::accounts::CheckImportJson",
    "kova::accounts::ImportJson", "kova::accounts::ExportJson",  "kova::accounts::InitStore",
    "kova::accounts::InitContent", "kova::accounts::IsServerStore",
    "kova::accounts::ReadImportFile",
    "kova::accounts::FreeImportFile", "kova::accounts::WriteImportFile",
    "kova::accounts::CheckConfigKey", "kova::accounts::CheckConfigSetting",
    "kova::accounts::ConfigGet",  "kova::accounts::ConfigSet",   "kova::accounts::ConfigUnset",
    "kova::accounts::ConfigList",
    "kova::accounts::RefreshLdap", "kova::accounts::ReadLdapStatus",
    "kova::accounts::LdapRefreshSeconds",
    "kova::accounts::ExchangeCaller", "kova::accounts::ReadEvents",
    "kova::accounts::BeginRequestLog", "kova::accounts::EndRequestLog",
    "kova::accounts::FormatEventTime", "kova::accounts::ParseEventTime",
    "kova::accounts::EventName",
    "kova::accounts::ListEvents",
    "kova::accounts::ExportNss",  "kova::accounts::NssStatusJson",
    "kova::accounts::StoreHoldsOnlyInitContent", "kova::accounts::BackupStore",
    "kova::accounts::RestoreStore",
    "kova::accounts::AddLocalUser", "kova::accounts::SetLocalUser",
    "kova::accounts::DeleteLocalUser", "kova::accounts::ListLocalUsers",
};

std::string WithoutParameters(std::string demangled) {
  // A C name has no '(', so find gives npos and substr keeps it whole.
  demangled = demangled.substr(0, demangled.find('('));
  const std::string abi = "[abi:cxx11]";
  // The tag stands before the parameter list, so the cut above leaves it in: "f[abi:cxx11](int)"
  // ends as "f".
  if (size_t at = demangled.find(abi); at != std::string::npos) demangled.erase(at, abi.size());
  return demangled;
}

bool IsCContract(const std::string& name) {
  // Searching back from position 0 can match there alone, which makes this a prefix test on the
  // raw symbol; mangled C++ names start with _Z and go on to the list check.
  return name.rfind("KLIB", 0) == 0 || name.rfind("KOVA", 0) == 0;
}

TEST(LibrarySymbols, ExportsOnlyTheContract) {
  const std::map<std::string, char> symbols = DefinedDynamicSymbols(kLibrary);
  // With no symbols the loop below would pass without checking anything.
  ASSERT_FALSE(symbols.empty());
  for (const auto& [name, type] : symbols) {
    if (IsCContract(name)) continue;
    const std::string plain = WithoutParameters(Demangle(name));
    EXPECT_TRUE(kPublicEntries.count(plain) == 1 || plain.rfind("KovaConf::", 0) == 0)
        << Demangle(name);
  }
}

TEST(LibrarySymbols, ExportsEveryPublicEntryPoint) {
  std::set<std::string> exported;
  for (const auto& [name, type] : DefinedDynamicSymbols(kLibrary))
    exported.insert(WithoutParameters(Demangle(name)));
  for (const std::string& entry : kPublicEntries) EXPECT_EQ(exported.count(entry), 1u) << entry;
  // The first test admits these by prefix and would not notice one missing, so a few are asked for
  // by name.
  for (const char* c : {"KOVAGroupGet", "KLIBCSzListPush", "KLIBCErrGet", "KovaConf::Def"})
    EXPECT_EQ(exported.count(c), 1u) << c;
}

}  // namespace
}  // namespace kova::test
