/*
 * Builds the text from macros fixed at compile time and from calls into the store and HTTP code.
 */
#include "Version.h"

#include <json/version.h>

#include "HttpServer.h"
#include "kova/accounts/Setup.h"

namespace kova::host {

std::string VersionText() {
  return std::string("kova-webapi-host " KOVA_VERSION "\nSQLite ") +
         kova::accounts::StoreEngineVersion() + "\nJsonCpp " JSONCPP_VERSION_STRING "\n" +
         HttpLibraryVersion() + "\n";
}

}  // namespace kova::host
