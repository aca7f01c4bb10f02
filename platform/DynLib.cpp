#include "platform/DynLib.h"

#include <dlfcn.h>

namespace plat {

// RTLD_LOCAL: the library's names must not resolve anyone else's references.
LibraryHandle LoadDynLib(const std::string& name) { return ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* DynLibSymbol(LibraryHandle lib, const char* name) { return lib ? ::dlsym(lib, name) : nullptr; }
std::string DynLibError() {
  const char* e = ::dlerror();
  return e ? e : "";
}
void FreeDynLib(LibraryHandle lib) {
  if (lib) ::dlclose(lib);
}

}  // namespace plat
