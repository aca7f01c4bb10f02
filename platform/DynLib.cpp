#include "platform/DynLib.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace plat {

#ifdef _WIN32
LibraryHandle LoadDynLib(const std::string& name) { return reinterpret_cast<void*>(::LoadLibraryA(name.c_str())); }
void* DynLibSymbol(LibraryHandle lib, const char* name) {
  return lib ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(lib), name)) : nullptr;
}
void FreeDynLib(LibraryHandle lib) {
  if (lib) ::FreeLibrary(static_cast<HMODULE>(lib));
}
#else
// RTLD_LOCAL: the library's names must not resolve anyone else's references.
LibraryHandle LoadDynLib(const std::string& name) { return ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* DynLibSymbol(LibraryHandle lib, const char* name) { return lib ? ::dlsym(lib, name) : nullptr; }
void FreeDynLib(LibraryHandle lib) {
  if (lib) ::dlclose(lib);
}
#endif

}  // namespace plat
