// Loads a module and hands its method table to the router.
#pragma once

#include <memory>
#include <string>

#include "Router.h"

namespace kova::host {

struct DlClose {
  void operator()(void* handle) const;
};
// A loaded module; its entry functions stay valid while this lives.
using ModuleHandle = std::unique_ptr<void, DlClose>;

// dlopen()s `path` (RTLD_NOW | RTLD_LOCAL), calls its GetAPITable and adds the
// rows to `router`. Returns null with a one-line reason in *error.
ModuleHandle LoadModule(const std::string& path, Router* router, std::string* error);

}  // namespace kova::host
