// What the host settles before it serves: the module to load, the store, and
// the line that says what it serves.
#pragma once

#include <string>

#include "Options.h"

namespace kova::host {

// The installed module beside the running program:
// <prefix>/lib/kova/modules/KOVA.Core.Group.so for <prefix>/bin/kova-webapi-host.
std::string DefaultModulePath();

// Opens the store for the account library. A store that does not exist is
// refused (status 2: "no store at PATH; make one with ...") unless
// options.create_store, which makes one with the built-in content. Returns 0,
// or the exit status with a one-line reason in *error.
int OpenStore(const HostOptions& options, std::string* error);

// "serving 15 methods on 127.0.0.1:8080 (store S, root R, TLS off)".
std::string StartLine(const HostOptions& options, size_t methods, int port, bool tls);

}  // namespace kova::host
