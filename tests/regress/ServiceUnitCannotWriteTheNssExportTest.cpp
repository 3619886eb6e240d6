// Fault: the service unit made the whole machine read-only
// (ProtectSystem=strict) but for its state folder, so the NSS export, which
// writes into /var/lib/extrausers (the folder libnss-extrausers reads),
// failed on every change under the service. The unit now lets it write
// there, and there only.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kova::test {
namespace {

std::vector<std::string> ValuesOf(const std::string& unit, const std::string& key) {
  std::vector<std::string> values;
  std::istringstream lines(unit);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key + "=", 0) != 0) continue;
    std::istringstream words(line.substr(key.size() + 1));
    for (std::string w; words >> w;) values.push_back(w);
  }
  return values;
}

TEST(ServiceUnitCannotWriteTheNssExport, TheExportFolderIsWritable) {
  std::ifstream in(KOVA_SOURCE_DIR "/packaging/kova-webapi-host.service");
  std::stringstream unit;
  unit << in.rdbuf();
  ASSERT_EQ(ValuesOf(unit.str(), "ProtectSystem"), std::vector<std::string>{"strict"});
  const std::vector<std::string> writable = ValuesOf(unit.str(), "ReadWritePaths");
  // "-": a machine without the folder still starts the service.
  EXPECT_EQ(writable, std::vector<std::string>{"-/var/lib/extrausers"});
}

}  // namespace
}  // namespace kova::test
