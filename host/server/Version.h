// --version: the host's version and those of the libraries it runs on.
#pragma once

#include <string>

namespace kova::host {

// "kova-webapi-host 1.0.0\nSQLite 3.40.1\nJsonCpp 1.9.5\ncpp-httplib 0.11.4\n".
std::string VersionText();

}  // namespace kova::host
