// Fault: the piecewise import reader handed JsonCpp a literal with the NUL
// bytes that followed it ("false\0\0"), and JsonCpp, which takes a NUL as
// the end of its input, read `false`: a file that is not JSON was imported.
// It is now refused as not valid JSON, naming the place, store untouched.
#include <gtest/gtest.h>

#include <string>

#include "TempStore.h"

namespace kova::test {
namespace {

TEST(ImportTookANulAfterALiteral, IsRefusedAsNotJson) {
  TempStore store;
  const std::string before = store.Export().toStyledString();
  const std::string doc = std::string("{\"ldap\": {\"bound\": true\0\0}}", 27);
  CliResult r = RunCli({"--store", store.store_path(), "--root", store.root(), "import",
                        "--force", "-"},
                       doc);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err,
            "kova-accounts: not valid JSON: * Line 1, Column 24  Missing ',' or '}' in object "
            "declaration\n");
  EXPECT_EQ(store.Export().toStyledString(), before);
}

}  // namespace
}  // namespace kova::test
