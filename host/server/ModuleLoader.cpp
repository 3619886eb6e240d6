/*
 * Opens a shared object, finds its table function by name and gives the table to the router; on a
 * failed path the handle closes the module again.
 */
#include "ModuleLoader.h"

#include <dlfcn.h>

namespace kova::host {

void DlClose::operator()(void* handle) const {
  if (handle != nullptr) dlclose(handle);
}

ModuleHandle LoadModule(const std::string& path, Router* router, std::string* error) {
  ModuleHandle module(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!module) {
    const char* why = dlerror();
    *error = "cannot load module " + path + ": " + (why != nullptr ? why : "unknown error");
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(module.get(), "GetAPITable");
  if (symbol == nullptr) {
    *error = "module " + path + " has no GetAPITable";
    return nullptr;
  }
  auto get_table = reinterpret_cast<GetAPITableFunc>(symbol);
  std::string why;
  if (!router->AddTable(get_table(), &why)) {
    *error = "module " + path + ": " + why;
    return nullptr;
  }
  // The caller must hold this for as long as the router may call the module's functions.
  return module;
}

}  // namespace kova::host
